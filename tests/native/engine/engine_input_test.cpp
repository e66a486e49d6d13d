// The engine reads quordat as the input writer writes it, and refuses anything else before it
// writes a single file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_support.h"

namespace kv::test::engine {
namespace {

// The exact list folder.names() must equal after a successful run: the input quordat plus the four
// files the engine writes.
const std::vector<std::string> kResultFiles = {"quorcontrol", "quordat", "utPelmin-A.dat", "utPelmin-C.dat",
                                               "utPelmin.txt"};

// Both reference fixtures are run unchanged. Success means a normal exit with code 0, nothing on
// standard error, and exactly the result files in the folder.
TEST(EngineInput, ReadsBothReferenceSetUps) {
  for (const char* name : {"defaults.quordat", "separate-probes-strip-crack-regular-weld.quordat"}) {
    SCOPED_TRACE(name);
    Folder folder;
    write_text(folder / "quordat", fixture(name));
    Outcome outcome = run_engine(folder);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(folder.names(), kResultFiles);
  }
}

// One line of the default reference set-up replaced (or removed, with an empty replacement).
std::string with_line(std::size_t number, const std::string& replacement,
                      std::string text = fixture("defaults.quordat")) {
  // Walks start past number - 1 line feeds. For number 1 the loop does not run and start stays 0.
  // For number 3 it lands on the first byte after the second '\n'.
  std::size_t start = 0;
  for (std::size_t n = 1; n < number; ++n)
    start = text.find('\n', start) + 1;
  // end is one past the line's own line feed, so a replacement must bring its own '\n'. An empty
  // replacement drops the line entirely, which is how the "line missing" case is built.
  std::size_t end = text.find('\n', start) + 1;
  return text.substr(0, start) + replacement + text.substr(end);
}

// One refused input: a trace name, the full text written as quordat, and a piece the error message
// must contain.
struct Malformed {
  const char* name;
  std::string text;
  const char* message; // a part of what standard error must say
};

// Each case alters one thing in the defaults. The run must end with a nonzero code, name the
// problem on standard error, and leave quordat alone in the folder, so every check comes before
// any result file is created.
TEST(EngineInput, RefusesMalformedInputWithoutWritingAnything) {
  const std::string defaults = fixture("defaults.quordat");
  const std::vector<Malformed> cases = {
      {"empty file", "", "line 1"},
      {"first line", with_line(1, "pelmin\n"), "\"Pelmin\""},
      {"unknown mode", with_line(2, " 2   Mode\n"), "mode"},
      {"text for a number", with_line(4, " 0 , sixty , 2   X Start, X End, X Increment (XS, XE, XI)\n"),
       "\"sixty\" is not a number"},
      {"missing value", with_line(5, " -20 , 20   Y Start, Y End, Y Increment (YS, YE, YI)\n"),
       "line 5: expected 3 values"},
      {"extra value",
       with_line(6, " 5.9 , 3.23 , 1   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)\n"),
       "line 6: expected 2 values"},
      {"empty field", with_line(4, " 0 ,  , 2\n"), "empty value"},
      {"not finite", with_line(8, " NaN , 1   Frequency & Bandwidth (FREQ, BANDW)\n"), "finite"},
      {"fractional type", with_line(3, " 11.5   UT Technique (LSTY)\n"), "whole number"},
      {"line missing", with_line(12, ""), "line 12: expected 3 values"},
      {"file cut short", defaults.substr(0, defaults.find(" 1 , 30")), "the file ends"},
      {"text after the end", defaults + " 1 , 2\n", "line 19: unexpected text"},
      {"unknown weld", with_line(18, " Some Weld\n"), "unknown weld"},
      {"unknown defect", with_line(13, " 6 , 30   Defect Type and Centre Depth (LDTY, DZ)\n"),
       "unknown defect type LDTY 6"},
      {"unknown time window", with_line(9, " 4   Time Window Type (LTTY)\n"), "LTTY 4"},
      {"no wave type", with_line(10, " 5 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)\n"),
       "names no wave type"},
      {"grazing probe", with_line(11, " 90 , 180   Probe Angle and Skew (PGA, PSI)\n"), "below 90"},
      {"defect above the surface", with_line(13, " 1 , -5   Defect Type and Centre Depth (LDTY, DZ)\n"),
       "defect depth"},
      {"zero increment", with_line(4, " 0 , 60 , 0.5   X Start, X End, X Increment (XS, XE, XI)\n"),
       "at least 1 mm"},
      {"axis without positions", with_line(4, " 60 , 0 , 2   X Start, X End, X Increment (XS, XE, XI)\n"),
       "holds no position"},
      {"no shear speed", with_line(6, " 5.9 , 0   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)\n"),
       "transversal wave speed"},
      {"accuracy out of range", with_line(16, " 12   Accuracy Index (IACC)\n"), "accuracy index"},
      {"huge grid",
       with_line(5, " -1000 , 1000 , 1   Y Start, Y End, Y Increment (YS, YE, YI)\n",
                 with_line(4, " 0 , 3000 , 1   X Start, X End, X Increment (XS, XE, XI)\n")),
       "positions; at most"},
      {"long time window", with_line(4, " 0 , 20000 , 1   X Start, X End, X Increment (XS, XE, XI)\n"),
       "samples; from 2 to"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so the names check sees only what this run left behind.
    Folder folder;
    write_text(folder / "quordat", c.text);
    Outcome outcome = run_engine(folder);
    EXPECT_TRUE(outcome.exited);
    EXPECT_NE(outcome.code, 0);
    EXPECT_NE(outcome.error.find(c.message), std::string::npos) << outcome.error;
    // Only quordat remains, so the refusal happened before any of the four result files was opened
    // for writing.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"quordat"});
  }
}

// Lines 10 to 12 (the transmitter) or 13 to 14 (the defect) of the default reference set-up replaced.
std::string with_lines(std::size_t first, std::size_t last, const std::string& replacement,
                       std::string text = fixture("defaults.quordat")) {
  // Reaches the start of line first by the same walk as with_line.
  std::size_t start = 0;
  for (std::size_t n = 1; n < first; ++n)
    start = text.find('\n', start) + 1;
  // end walks past last - first + 1 line feeds, so lines first through last are all cut. For
  // example first 10 and last 12 removes three lines, and the replacement may hold any number of
  // lines, longer layouts included.
  std::size_t end = start;
  for (std::size_t n = first; n <= last; ++n)
    end = text.find('\n', end) + 1;
  return text.substr(0, start) + replacement + text.substr(end);
}

// Each form turns the defaults into one of the longer layouts, and the form must run cleanly. Then
// the whole line holding `required` is deleted, and that shortened input must be refused with
// nothing written. This proves the line is really read rather than skipped over.
TEST(EngineInput, ReadsEveryFormTheWriterCanGive) {
  const std::string pulse_echo_probe =
      " 2 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)\n"
      " 45 , 180   Probe Angle and Skew (PGA, PSI)\n"
      " 1 , 9.5 , 9.5   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)\n";
  const std::string tandem = with_line(3, " 21   UT Technique (LSTY)\n");
  struct Form {
    const char* name;
    std::string text;
    const char* required; // a piece of a line that this form cannot do without
  };
  // find takes the first occurrence in the whole text. A required piece that ends in '\n', such as
  // " 0.01\n" or " 30\n", therefore picks out a line ending with it rather than the same digits
  // elsewhere.
  const std::vector<Form> forms = {
      {"phased array with wedge and focus",
       with_lines(10, 12,
                  " -12 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)\n"
                  " 45 , 180   Probe Angle and Skew (PGA, PSI)\n"
                  " -1 , 9.5 , 9.5   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)\n"
                  " 16 , 16   Probe Separation (NAWX, NAWY)\n"
                  " 0.1 , 0.1 , 2.7   Gap of X, Y and Density (GAPX, GAPY, RHOW)\n"
                  " 6.32 , 3.13   Wedge Longitudinal and Transversal (CPW, CSW)\n"
                  " 2 , 49   Wedge Width and Gradient (PCW, GW)\n"
                  " 25   Focus (FOC)\n"),
       "Wedge Width"},
      {"immersion with fluid damping",
       with_lines(10, 12,
                  " 24 , -1 , 0   Focus, Shape and Coupling (IMODE, ISHA, COUP)\n"
                  " 4 , 4   Probe Separation (NAWX, NAWY)\n"
                  " 20 , 9.5 , 9.5   Height, Shape X, Shape Y (PD, PA, PB)\n"
                  " 0.17 , -1.48   Immersion Density and Wavespeed (RF, CF)\n"
                  " 0 , 10 , 0   Immersion Euler Angles, Phi, Theta and Psi (FPHI, FTHE, FPSI)\n"
                  " 0.01\n"
                  " 60   Focus (FOC)\n"),
       " 0.01\n"},
      {"receiver in contact, phased, with wedge",
       with_lines(10, 12,
                  pulse_echo_probe +
                      " -22 , 1 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)\n"
                      " 45 , 90 , \n -1 , 9.5 ,  , 9.5\n 16 , 16\n 0 , 0 , 2.7\n 6.32 , 3.13\n 2 , 49\n 30\n "
                      "20 , 0\n",
                  tandem),
       " 0 , 0 , 2.7\n"},
      {"receiver immersed, unfocused",
       with_lines(10, 12,
                  pulse_echo_probe +
                      " 14 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)\n"
                      " 20 , 9.5 , 9.5\n 0 , 10 , 0\n 20 , 0\n",
                  tandem),
       " 0 , 10 , 0\n"},
      {"receiver immersed, focused",
       with_lines(10, 12,
                  pulse_echo_probe +
                      " 24 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)\n"
                      " 20 , 9.5 , 9.5\n 0 , 10 , 0\n 30\n 20 , 0\n",
                  tandem),
       " 30\n"},
      {"damped component",
       with_line(6, " -5.9 , 3.23   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)\n 0.002   "
                    "Dampening (DBA)\n"),
       "(DBA)"},
      {"damped inclusion",
       with_lines(13, 14,
                  " 12 , 30   Defect Type and Centre Depth (LDTY, DZ)\n"
                  " 5 , 2.5 , -2.7 , 1.3   Defect Diameter, Relative Density, Inclusion Longitudinal and "
                  "Inclusion Transversal Wavespeed (DA, DRR, CPI, CSI)\n"
                  " 0.1   Inclusion Dampening (DBI)\n 40   Backwall Depth (BZ)\n"),
       "(DBI)"},
      {"partly closed crack",
       with_lines(13, 14,
                  " 13 , 30   Defect Type and Centre Depth (LDTY, DZ)\n"
                  " 5 , 10 , 0   Defect Diameter, Euler Angles Phi and Theta (DA, ETHA, PHI)\n"
                  " 3   Circular variant (LDC)\n 0.5 , 2   Stress Quotient, Contact Diameter (DC, DAC)\n"
                  " 40   Backwall Depth (BZ)\n"),
       "(DC, DAC)"},
      {"control volume weld",
       with_line(18, " Hard_Measurement\n 0 , 0\n 0 , 0 , 0 , 0\n 0 , 0 , 0\n 0 , 0\n"), " 0 , 0 , 0 , 0\n"},
      {"flat-bottomed hole calibration and a fixed time window",
       with_line(
           9,
           " 2   Time Window Type (LTTY)\n 10 , 40 , 0.05   Time Window: Start, End, and Increment (TS, TE, "
           "TI)\n",
           with_line(15,
                     " 2   Calibration Type (LCTY)\n 3 , 25   Calibration Diameter and Depth (CA, CZ)\n")),
       "(CA, CZ)"},
      {"monochromatic, no time-window line",
       with_lines(7, 9, " 1   Spectrum (NFR)\n 1.25 , 1   Frequency & Bandwidth (FREQ, BANDW)\n"),
       "(FREQ, BANDW)"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    Folder folder;
    write_text(folder / "quordat", form.text);
    Outcome outcome = run_engine(folder);
    EXPECT_EQ(outcome.code, 0) << outcome.error;
    EXPECT_EQ(folder.names(), kResultFiles);
    // Without that line the rest is misread.
    std::size_t at = form.text.find(form.required);
    ASSERT_NE(at, std::string::npos);
    // Start of the line holding the piece. If the piece lies on the first line, rfind returns
    // npos, and npos + 1 wraps to 0, the text's start.
    std::size_t begin = form.text.rfind('\n', at) + 1;
    std::string shortened = form.text;
    // Erases from begin through that line's own line feed. For " 30\n" starting a line at offset
    // at, begin is at, the next '\n' is at at + 3, and exactly 4 bytes go.
    shortened.erase(begin, form.text.find('\n', at) + 1 - begin);
    Folder broken;
    write_text(broken / "quordat", shortened);
    // The shortened input must fail and, as with malformed input, leave quordat alone in its
    // folder.
    EXPECT_NE(run_engine(broken).code, 0) << shortened;
    EXPECT_EQ(broken.names(), std::vector<std::string>{"quordat"});
  }
}

// With no quordat at all, the run fails with a message naming the file and leaves the folder
// empty.
TEST(EngineInput, MissingInputFileFails) {
  Folder folder;
  Outcome outcome = run_engine(folder);
  EXPECT_NE(outcome.code, 0);
  EXPECT_NE(outcome.error.find("cannot read quordat"), std::string::npos);
  EXPECT_TRUE(folder.names().empty());
}

TEST(EngineInput, AcceptsCarriageReturnsAndAMissingLastLineFeed) {
  // crlf rewrites every '\n' as "\r\n". The second variant drops the text's last byte, the
  // fixture's final line feed. Both must run with code 0.
  std::string text = fixture("defaults.quordat");
  std::string crlf;
  for (char c : text)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& variant : {crlf, text.substr(0, text.size() - 1)}) {
    Folder folder;
    write_text(folder / "quordat", variant);
    EXPECT_EQ(run_engine(folder).code, 0);
  }
}

} // namespace
} // namespace kv::test::engine
