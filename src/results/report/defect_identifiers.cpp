/*
 * Tables of report rows, one per defect kind, each handed out as a span over a static array. A row
 * pairs a phrase pattern with a setter, the pattern of the numbers after it, how many numbers to
 * take and how far past the phrase to look. The setter stores those numbers, in order, into the
 * fields of one part of the record's defect info, a part that may be absent.
 */
#include "results/report/defect_identifiers.h"

#include <array>
#include <cstddef>

namespace kv::results {

namespace {

// Parses the next row value into a float field and moves `next` on by one.
void assign(float& field, std::span<const std::string> values, std::size_t& next) {
  field = value_float(values[next++]);
}
// Takes two values, the first into x and the second into y.
void assign(Vector2& field, std::span<const std::string> values, std::size_t& next) {
  field.x = value_float(values[next++]);
  field.y = value_float(values[next++]);
}

// The one setter of every defect row: the row's values go, in order, into `Fields` of the
// defect part `Part` (a Vector2 field takes two). A part the load has not marked present is
// left as it is.
template <auto Part, auto... Fields> void set(ResultsMetadata& record, std::span<const std::string> values) {
  // `Part` is a pointer to a member of the defect info; `part` is a reference, so the setter
  // writes into the record itself.
  auto& part = record.defect.*Part;
  // An absent part ignores the row, whatever its values.
  if (!part) return;
  // The fold below runs left to right: in the elastic-sphere row the diameter takes values[0], the
  // density values[1] and the two wavespeeds values[2] and values[3]. The row must hold at least
  // as many values as its fields take.
  std::size_t next = 0;
  (assign((*part).*Fields, values, next), ...);
}

// Phrases that several defect kinds share, and the number pattern most rows use: an optional
// minus, digits, a point and digits.
constexpr const char* centre = "The x- and y- coordinates of the defect centre are:";
constexpr const char* depth = "The depth to the centre of the defect is:";
constexpr const char* euler = "Euler angles for defect tilt and skew, etha, phi:";
constexpr const char* number = "-?\\d+\\.\\d+";

constexpr auto sc = &DefectInfo::spherical_cavity;
// The diameter phrase lets `.+` match whatever words come before "with diameter:".
constexpr std::array sc_rows{
    ReportIdentifier{centre, set<sc, &SphericalCavity::position>, number, 2, 18, false},
    ReportIdentifier{depth, set<sc, &SphericalCavity::depth>, number, 1, 10, false},
    ReportIdentifier{"Defect is .+ with diameter:", set<sc, &SphericalCavity::diameter>, number, 1, 10, false},
};

constexpr auto esi = &DefectInfo::spherical_inclusion;
// Its last phrase spans a line break written as \r\n in the pattern, and each of its four numbers
// must have exactly three decimals.
constexpr std::array esi_rows{
    ReportIdentifier{centre, set<esi, &SphericalInclusion::position>, number, 2, 18, false},
    ReportIdentifier{depth, set<esi, &SphericalInclusion::depth>, number, 1, 10, false},
    ReportIdentifier{"Defect is an elastic sphere with diameter, rel. density, and compressional\\r\\nand "
                     "shear wavespeeds:",
                     set<esi, &SphericalInclusion::diameter, &SphericalInclusion::density,
                         &SphericalInclusion::wavespeedCompressional, &SphericalInclusion::wavespeedShear>,
                     "-?\\d+\\.\\d{3}", 4, 32, false},
};

constexpr auto cc = &DefectInfo::circular_crack;
// The Euler row takes two numbers into `eulers`, in the order its phrase names them.
constexpr std::array cc_rows{
    ReportIdentifier{centre, set<cc, &CircularCrack::position>, number, 2, 18, false},
    ReportIdentifier{depth, set<cc, &CircularCrack::depth>, number, 1, 10, false},
    ReportIdentifier{"Defect is a penny-shaped crack with diameter:", set<cc, &CircularCrack::diameter>, number,
                     1, 10, false},
    ReportIdentifier{euler, set<cc, &CircularCrack::eulers>, number, 2, 18, false},
};

// The depth row looks 9 bytes past its phrase here, one less than the other defect tables.
constexpr auto sphc = &DefectInfo::spheroidal_cavity;
// Axes and Euler angles each take two numbers.
constexpr std::array sphc_rows{
    ReportIdentifier{centre, set<sphc, &SpheroidalCavity::position>, number, 2, 18, false},
    ReportIdentifier{depth, set<sphc, &SpheroidalCavity::depth>, number, 1, 9, false},
    ReportIdentifier{"Defect is a spheroidal cavity with axes:", set<sphc, &SpheroidalCavity::axes>, number, 2,
                     18, false},
    ReportIdentifier{euler, set<sphc, &SpheroidalCavity::eulers>, number, 2, 18, false},
};

constexpr auto rc = &DefectInfo::rectangular_crack;
// The last row takes three numbers, the sides before the tilt, and looks 30 bytes past its phrase.
constexpr std::array rc_rows{
    ReportIdentifier{centre, set<rc, &RectangularCrack::position>, number, 2, 18, false},
    ReportIdentifier{depth, set<rc, &RectangularCrack::depth>, number, 1, 10, false},
    ReportIdentifier{"Defect is a rectangular open crack with sides and tilt from vertical:",
                     set<rc, &RectangularCrack::sides, &RectangularCrack::tilt>, number, 3, 30, false},
};

// "tiltfrom" is the engine's own spelling.
constexpr auto slc = &DefectInfo::strip_like_crack;
// Width and tilt take one number each, in that order.
constexpr std::array slc_rows{
    ReportIdentifier{centre, set<slc, &StripLikeCrack::position>, number, 2, 18, false},
    ReportIdentifier{depth, set<slc, &StripLikeCrack::depth>, number, 1, 10, false},
    ReportIdentifier{"Defect is a strip-like open crack with width and tiltfrom vertical:",
                     set<slc, &StripLikeCrack::width, &StripLikeCrack::tilt>, number, 2, 18, false},
};

constexpr auto sdh = &DefectInfo::side_drilled_hole;
// The same three rows as the spherical cavity, with the hole's own diameter phrase.
constexpr std::array sdh_rows{
    ReportIdentifier{centre, set<sdh, &SideDrilledHole::position>, number, 2, 18, false},
    ReportIdentifier{depth, set<sdh, &SideDrilledHole::depth>, number, 1, 10, false},
    ReportIdentifier{"Defect is a side-drilled hole with diameter:", set<sdh, &SideDrilledHole::diameter>, number,
                     1, 10, false},
};

// This crack's depth is the depth to the back surface, not to its centre; "horisontal" is the
// engine's own spelling.
constexpr auto sbsl = &DefectInfo::surface_breaking_strip_like_crack;
// After the centre row, each of the four single values has a phrase of its own.
constexpr std::array sbsl_rows{
    ReportIdentifier{centre, set<sbsl, &SurfaceBreakingStripLikeCrack::position>, number, 2, 18, false},
    ReportIdentifier{"The depth to the back surface is:", set<sbsl, &SurfaceBreakingStripLikeCrack::depth>,
                     number, 1, 10, false},
    ReportIdentifier{"The width of the crack is:", set<sbsl, &SurfaceBreakingStripLikeCrack::width>, number, 1, 10,
                     false},
    ReportIdentifier{"The crack is tilted from the vertical with the angle:",
                     set<sbsl, &SurfaceBreakingStripLikeCrack::verticalTilt>, number, 1, 10, false},
    ReportIdentifier{"The back surface is tilted from the horisontal with the angle:",
                     set<sbsl, &SurfaceBreakingStripLikeCrack::horizontalTilt>, number, 1, 10, false},
};

} // namespace

// Each accessor returns a span over a static array, valid for the whole run, with no copy.
std::span<const ReportIdentifier> sc_identifiers() {
  return sc_rows;
}
std::span<const ReportIdentifier> esi_identifiers() {
  return esi_rows;
}
std::span<const ReportIdentifier> cc_identifiers() {
  return cc_rows;
}
std::span<const ReportIdentifier> sphc_identifiers() {
  return sphc_rows;
}
std::span<const ReportIdentifier> rc_identifiers() {
  return rc_rows;
}
std::span<const ReportIdentifier> slc_identifiers() {
  return slc_rows;
}
std::span<const ReportIdentifier> sdh_identifiers() {
  return sdh_rows;
}
std::span<const ReportIdentifier> sbsl_identifiers() {
  return sbsl_rows;
}

} // namespace kv::results
