/*
 * Turns the quordat text into an Input. LineReader splits the text into lines, hands them out in
 * order and parses value lines into numbers. read_quordat walks the file in its fixed order, and
 * earlier values choose which lines follow: LSTY, NFR, IMODE, LDTY, LCTY and the weld name.
 * read_transmitter, read_receiver and read_defect each read the lines of their part from the same
 * reader, so their calls must follow the file's order. Every fault throws InputError through
 * fail_at, naming the 1-based line.
 */
#include "quordat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorsix {
namespace {

// Holds every line of the text and a cursor, next_; take, values and value each consume exactly
// one line.
class LineReader {
public:
  // Splits on '\n' and drops one trailing '\r', so CR LF and LF files read alike. A final '\n'
  // adds no empty last line, because the loop stops once start reaches the size: "Pelmin\r\n1\n"
  // gives {"Pelmin", "1"}.
  explicit LineReader(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      start = end + 1;
    }
  }

  bool at_end() const { return next_ >= lines_.size(); }
  // The 1-based number of the line the next take will return.
  std::size_t line_number() const { return next_ + 1; }

  const std::string& take(const char* what) {
    // The text names what was expected, so a file cut short reports which value is missing.
    if (at_end()) fail_at(line_number(), std::string("the file ends where ") + what + " should follow");
    return lines_[next_++];
  }

  // Number of values on the next line, or -1 when none follows or it is not a value line.
  int peek_count() const {
    if (at_end()) return -1;
    try {
      // Does not move the cursor; the line number 0 only reaches an error message that is caught
      // and dropped, and an empty field also counts as "not a value line".
      return static_cast<int>(split_values(lines_[next_], false, 0).size());
    } catch (const InputError&) {
      return -1;
    }
  }

  // One value line: blank-led values joined by commas, an optional comment after three blanks.
  // Empty fields are accepted only where the receiver's layout puts them.
  std::vector<double> values(std::size_t count, const char* what, bool allow_empty = false) {
    // Taken before take, which advances the cursor, so errors name the line just read.
    std::size_t number = line_number();
    const std::string& line = take(what);
    std::vector<double> out = split_values(line, allow_empty, number);
    // Only non-empty fields are counted, so with allow_empty a line "30, 180," still has to yield
    // exactly two values.
    if (out.size() != count) {
      fail_at(number, std::string("expected ") + std::to_string(count) + " value" + (count == 1 ? "" : "s") +
                          " (" + what + "), found " + std::to_string(out.size()));
    }
    return out;
  }

  double value(const char* what) { return values(1, what)[0]; }

  // Static, so the free reading functions below can report a line without holding the reader.
  [[noreturn]] static void fail_at(std::size_t number, const std::string& message) {
    throw InputError("quordat line " + std::to_string(number) + ": " + message);
  }

private:
  // Strips only blanks and tabs; a field of blanks alone becomes empty.
  static std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
  }

  static std::vector<double> split_values(const std::string& line, bool allow_empty, std::size_t number) {
    std::string body = line;
    // The first run of three blanks anywhere ends the values: "1.5, 2   probe angle" keeps "1.5,
    // 2".
    std::size_t comment = body.find("   ");
    if (comment != std::string::npos) body = body.substr(0, comment);
    std::vector<double> out;
    std::size_t start = 0;
    while (true) {
      std::size_t comma = body.find(',', start);
      bool last = comma == std::string::npos;
      // The text up to the next comma, or to the end for the last field; a trailing comma
      // therefore gives an empty last field.
      std::string field = trim(body.substr(start, last ? std::string::npos : comma - start));
      if (field.empty()) {
        // Only the receiver's lines carry an empty field or a trailing separator.
        if (!allow_empty) fail_at(number, "an empty value in \"" + line + "\"");
      } else {
        double v = 0;
        const char* end = field.data() + field.size();
        // Accepts fixed and exponent forms; ptr != end rejects trailing text such as "1.5mm".
        auto [ptr, ec] = std::from_chars(field.data(), end, v, std::chars_format::general);
        if (ec != std::errc() || ptr != end) fail_at(number, "\"" + field + "\" is not a number");
        // from_chars also parses "inf" and "nan", which end here.
        if (!std::isfinite(v)) fail_at(number, "\"" + field + "\" is not a finite number");
        // Turns -0 into +0, so no later sign test or report line sees a negative zero.
        out.push_back(v == 0 ? 0.0 : v);
      }
      if (last) break;
      start = comma + 1;
    }
    return out;
  }

  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Rejects fractions and magnitudes above 1e9, which keeps the cast to int in range: 12.0 gives 12,
// 12.5 fails.
int whole(double v, std::size_t line, const char* what) {
  if (v != std::floor(v) || std::fabs(v) > 1e9) {
    LineReader::fail_at(line, std::string(what) + " must be a whole number");
  }
  return static_cast<int>(v);
}

// Contact probes read angle, then shape; element lines follow only when ISHA is negative, gap
// lines only for a phased array, and the wedge lines only when RHOW is positive.
void read_transmitter(LineReader& in, Input& d) {
  Probe& p = d.probe[0];
  if (!p.immersion) {
    auto angle = in.values(2, "PGA, PSI");
    p.pga = angle[0];
    p.psi = angle[1];
    auto shape = in.values(3, "ISHA, PA, PB");
    p.isha = shape[0];
    p.isha_known = true;
    p.pa = shape[1];
    p.pb = shape[2];
    if (p.isha < 0) {
      auto n = in.values(2, "NAWX, NAWY");
      p.nawx = n[0];
      p.nawy = n[1];
      p.has_elements = true;
      if (p.phased) {
        auto gap = in.values(3, "GAPX, GAPY, RHOW");
        p.gapx = gap[0];
        p.gapy = gap[1];
        p.rhow = gap[2];
        if (p.rhow > 0) {
          auto w = in.values(2, "CPW, CSW");
          p.cpw = w[0];
          p.csw = w[1];
          auto g = in.values(2, "PCW, GW");
          p.pcw = g[0];
          p.gw = g[1];
        }
      }
    }
    // |IMODE| above 10 means a focus digit of 1 or 2, as IMODE is checked whole: 13 reads FOC, 3
    // does not.
    if (std::fabs(p.imode) > 10) p.foc = in.value("FOC");
    return;
  }
  // Immersion form. A transmitter whose mode line carried its suppression flag gives no ISHA,
  // so the element line is told apart from the height line by its two values.
  bool elements = p.isha_known ? p.isha < 0 : in.peek_count() == 2;
  if (elements) {
    auto n = in.values(2, "NAWX, NAWY");
    p.nawx = n[0];
    p.nawy = n[1];
    p.has_elements = true;
  }
  auto h = in.values(3, "PD, PA, PB");
  p.pd = h[0];
  p.pa = h[1];
  p.pb = h[2];
  auto fluid = in.values(2, "RF, CF");
  d.rf = fluid[0];
  d.cf = fluid[1];
  d.has_fluid = true;
  auto e = in.values(3, "FPHI, FTHE, FPSI");
  p.fphi = e[0];
  p.fthe = e[1];
  p.fpsi = e[2];
  // A negative CF marks that a fluid damping line follows.
  if (d.cf < 0) d.dbf = in.value("DBF");
  if (std::fabs(p.imode) > 10) p.foc = in.value("FOC");
}

// The receiver has its own mode line and always ends with the XSEP, YSEP line; it never reads
// fluid lines, which only the transmitter gives.
void read_receiver(LineReader& in, Input& d) {
  Probe& r = d.probe[1];
  std::size_t line = in.line_number();
  auto mode = in.values(3, "receiver IMODE, INSTY, COUP");
  r.imode = mode[0];
  // Only validates; the result is dropped because imode keeps the value as written.
  whole(r.imode, line, "the receiver's IMODE");
  r.insty = mode[1];
  r.coup = mode[2];
  r.phased = r.imode < 0;
  // -23 gives phased, focus 2 and wave 3; here immersion is any ones digit of 4, unlike the
  // transmitter's test.
  int m = static_cast<int>(std::fabs(r.imode));
  r.focus = m / 10;
  r.wave = m % 10;
  r.immersion = r.wave == 4;
  if (!r.immersion) {
    // Empty fields are allowed and skipped on these two lines only.
    auto angle = in.values(2, "receiver PGA, PSI", true);
    r.pga = angle[0];
    r.psi = angle[1];
    auto shape = in.values(3, "receiver ISHA, PA, PB", true);
    r.isha = shape[0];
    r.isha_known = true;
    r.pa = shape[1];
    r.pb = shape[2];
    if (r.isha < 0) {
      auto n = in.values(2, "receiver NAWX, NAWY");
      r.nawx = n[0];
      r.nawy = n[1];
      r.has_elements = true;
      if (r.phased) {
        auto gap = in.values(3, "receiver GAPX, GAPY, RHOW");
        r.gapx = gap[0];
        r.gapy = gap[1];
        r.rhow = gap[2];
        if (r.rhow > 0) {
          auto w = in.values(2, "receiver CPW, CSW");
          r.cpw = w[0];
          r.csw = w[1];
          auto g = in.values(2, "receiver PCW, GW");
          r.pcw = g[0];
          r.gw = g[1];
        }
      }
    }
    if (m > 10) r.foc = in.value("receiver FOC");
  } else {
    auto h = in.values(3, "receiver PD, PA, PB");
    r.pd = h[0];
    r.pa = h[1];
    r.pb = h[2];
    auto e = in.values(3, "receiver FPHI, FTHE, FPSI");
    r.fphi = e[0];
    r.fthe = e[1];
    r.fpsi = e[2];
    // An immersed receiver reads FOC only for |IMODE| 24.
    if (m == 24) r.foc = in.value("receiver FOC");
  }
  auto sep = in.values(2, "XSEP, YSEP");
  d.xsep = sep[0];
  d.ysep = sep[1];
}

// LDTY chooses the layout; types that differ only in their tens digit share it, and the caller
// reads the back-wall and roughness lines.
void read_defect(LineReader& in, Input& d, std::size_t line) {
  switch (d.ldty) {
  case 1:
  case 11:
  case 8:
    d.da = in.value("DA");
    break;
  case 2:
  case 12: {
    auto v = in.values(4, "DA, DRR, CPI, CSI");
    d.da = v[0];
    d.drr = v[1];
    d.cpi = v[2];
    d.csi = v[3];
    // A negative CPI marks that a damping line for the inclusion follows.
    if (d.cpi < 0) d.dbi = in.value("DBI");
    break;
  }
  case 3:
  case 13: {
    auto v = in.values(3, "DA, ETHA, PHI");
    d.da = v[0];
    d.etha = v[1];
    d.phi = v[2];
    std::size_t ldc_line = in.line_number();
    // LDC has its own line, and DC, DAC follow only when it is 3.
    d.ldc = whole(in.value("LDC"), ldc_line, "LDC");
    if (d.ldc == 3) {
      auto c = in.values(2, "DC, DAC");
      d.dc = c[0];
      d.dac = c[1];
    }
    break;
  }
  case 4:
  case 14: {
    auto v = in.values(4, "DA, DB, ETHA, PHI");
    d.da = v[0];
    d.db = v[1];
    d.etha = v[2];
    d.phi = v[3];
    break;
  }
  case 5:
  case 25: {
    auto v = in.values(3, "A, B, PS");
    d.a = v[0];
    d.b = v[1];
    d.ps = v[2];
    break;
  }
  case 15:
  case 35: {
    auto v = in.values(4, "A, B, PS, ET");
    d.a = v[0];
    d.b = v[1];
    d.ps = v[2];
    d.et = v[3];
    break;
  }
  case 7:
  case 27: {
    auto v = in.values(2, "DA, PS");
    d.da = v[0];
    d.ps = v[1];
    break;
  }
  case 17:
  case 19:
  case 37: {
    auto v = in.values(3, "DA, PS, ET");
    d.da = v[0];
    d.ps = v[1];
    d.et = v[2];
    break;
  }
  default:
    // Reported at the LDTY line, which the caller passes in.
    LineReader::fail_at(line, "unknown defect type LDTY " + std::to_string(d.ldty));
  }
}

} // namespace

Input read_quordat(const std::string& text) {
  LineReader in(text);
  Input d;

  std::size_t line = in.line_number();
  // Compared exactly after the CR is dropped, so leading or trailing blanks fail.
  if (in.take("the first line \"Pelmin\"") != "Pelmin") {
    LineReader::fail_at(line, "the first line must be \"Pelmin\"");
  }
  line = in.line_number();
  // Compared as a number, so "1.0" passes as well.
  if (in.value("Mode") != 1) LineReader::fail_at(line, "only mode 1 is known");

  line = in.line_number();
  int lsty = whole(in.value("LSTY"), line, "LSTY");
  if (lsty < 0) LineReader::fail_at(line, "LSTY must not be negative");
  // LSTY 21 gives ls 2 and lp 1.
  d.ls = lsty / 10;
  d.lp = lsty % 10;

  auto x = in.values(3, "XS, XE, XI");
  d.xs = x[0], d.xe = x[1], d.xi = x[2];
  auto y = in.values(3, "YS, YE, YI");
  d.ys = y[0], d.ye = y[1], d.yi = y[2];
  auto speeds = in.values(2, "CP, CS");
  d.cp = speeds[0], d.cs = speeds[1];
  // A negative CP marks that the damping line follows; the report prints |CP|.
  if (d.cp < 0) d.dba = in.value("DBA");

  line = in.line_number();
  d.nfr = whole(in.value("NFR"), line, "NFR");
  // NFR 0 and NFR above 1 both take the four-frequency layout.
  if (d.nfr < 0 || d.nfr == 1) {
    auto f = in.values(2, "FREQ, BANDW");
    d.freq = f[0], d.bandw = f[1];
  } else {
    auto f = in.values(4, "F1, F2, F3, F4");
    d.f1 = f[0], d.f2 = f[1], d.f3 = f[2], d.f4 = f[3];
    auto h = in.values(2, "AF, BF");
    d.af = h[0], d.bf = h[1];
  }
  // The time-window line exists only when NFR is not 1 and ls is not 0; otherwise ltty keeps 0.
  if (d.nfr != 1 && d.ls != 0) {
    line = in.line_number();
    d.ltty = whole(in.value("LTTY"), line, "LTTY");
    if (d.ltty == 2) {
      auto t = in.values(3, "TS, TE, TI");
      d.ts = t[0], d.te = t[1], d.ti = t[2];
    } else if (d.ltty == 3) {
      auto p = in.values(3, "XD, YD, ZD");
      d.xd = p[0], d.yd = p[1], d.zd = p[2];
      auto t = in.values(2, "TS, TI");
      d.ts = t[0], d.ti = t[1];
    } else if (d.ltty != 1) {
      LineReader::fail_at(line, "unknown time-window type LTTY " + std::to_string(d.ltty));
    }
  }

  line = in.line_number();
  auto mode = in.values(3, "IMODE, INSTY or ISHA, COUP");
  Probe& t = d.probe[0];
  t.imode = mode[0];
  whole(t.imode, line, "IMODE");
  // Only a positive 4 or 24 makes the second value ISHA; -4 is still immersion by |IMODE| but
  // leaves isha_known false, so read_transmitter peeks at the next line.
  if (t.imode == 4 || t.imode == 24) {
    t.isha = mode[1];
    t.isha_known = true;
  } else {
    t.insty = mode[1];
  }
  t.coup = mode[2];
  t.phased = t.imode < 0;
  int m = static_cast<int>(std::fabs(t.imode));
  t.focus = m / 10;
  t.wave = m % 10;
  t.immersion = m == 4 || m == 24;
  read_transmitter(in, d);
  // The receiver block exists only for ls 2 and above, as in the report.
  if (d.ls >= 2) read_receiver(in, d);

  line = in.line_number();
  auto defect = in.values(2, "LDTY, DZ");
  d.ldty = whole(defect[0], line, "LDTY");
  d.dz = defect[1];
  read_defect(in, d, line);
  // A back-wall depth follows for LDTY 11 to 17 and 37, so 19 and 27 have none.
  if ((d.ldty >= 11 && d.ldty <= 17) || d.ldty == 37) {
    d.bz = in.value("BZ");
    d.has_backwall = true;
  }
  // Among the accepted types this means 27, 35 and 37.
  if (d.ldty >= 27) {
    auto r = in.values(2, "EPSI, LZ");
    d.epsi = r[0], d.lz = r[1];
    d.has_roughness = true;
  }

  line = in.line_number();
  d.lcty = whole(in.value("LCTY"), line, "LCTY");
  if (d.lcty == 1 || d.lcty == 2) {
    auto c = in.values(2, "CA, CZ");
    d.ca = c[0], d.cz = c[1];
  } else if (d.lcty == 3) {
    d.cz = in.value("CZ");
  } else if (d.lcty != 0) {
    LineReader::fail_at(line, "unknown calibration type LCTY " + std::to_string(d.lcty));
  }

  line = in.line_number();
  d.ia = whole(in.value("IACC"), line, "the accuracy index");
  auto pos = in.values(2, "XDEF, YDEF");
  d.xdef = pos[0], d.ydef = pos[1];

  line = in.line_number();
  // The name is everything after one leading blank and is compared exactly, so trailing blanks
  // make an unknown weld.
  std::string weld = in.take("the weld name");
  if (weld.size() < 2 || weld[0] != ' ') LineReader::fail_at(line, "the weld name is missing");
  d.weld = weld.substr(1);
  if (d.weld == "Welding_Parameters") {
    // Line value counts in file order, appended as one flat list of 19 values.
    static const std::size_t counts[] = {3, 2, 3, 3, 4, 4};
    for (std::size_t n : counts) {
      auto v = in.values(n, "weld parameters");
      d.weld_values.insert(d.weld_values.end(), v.begin(), v.end());
    }
  } else if (d.weld == "Hard_Measurement") {
    // Appended the same way, 11 values in all.
    static const std::size_t counts[] = {2, 4, 3, 2};
    for (std::size_t n : counts) {
      auto v = in.values(n, "weld control volume");
      d.weld_values.insert(d.weld_values.end(), v.begin(), v.end());
    }
  } else if (d.weld != "No Weld Specified") {
    LineReader::fail_at(line, "unknown weld \"" + d.weld + "\"");
  }
  // Only empty lines may follow; a line holding only blanks is not empty and fails.
  while (!in.at_end()) {
    line = in.line_number();
    if (!in.take("").empty()) LineReader::fail_at(line, "unexpected text after the last line");
  }
  return d;
}

} // namespace quorsix
