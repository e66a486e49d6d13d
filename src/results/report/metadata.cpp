/*
 * Serialises a ResultsMetadata record into one JSON object by driving a JsonWriter that appends to
 * a string. Small `write` overloads emit the repeated shapes under their key: two- and
 * three-component vectors, start/end/increment ranges and optional floats. `write_part` handles
 * each optional sub-record by writing null, or an object whose fields a lambda fills.
 * `metadata_json` walks the record in field order and pairs every begin_object with its end_object
 * before the next sibling key, so the nesting stays balanced.
 */
#include "results/report/metadata.h"

#include "base/json_writer.h"

namespace kv::results {

namespace {

// Emits `key` followed by an object with fields x and y; the Vector3 overload below adds z.
void write(JsonWriter& w, std::string_view key, const Vector2& v) {
  w.key(key).begin_object().key("x").value(v.x).key("y").value(v.y).end_object();
}

void write(JsonWriter& w, std::string_view key, const Vector3& v) {
  w.key(key).begin_object().key("x").value(v.x).key("y").value(v.y).key("z").value(v.z).end_object();
}

void write(JsonWriter& w, std::string_view key, const AxisRange& r) {
  w.key(key)
      .begin_object()
      .key("start")
      .value(r.start)
      .key("end")
      .value(r.end)
      .key("increment")
      .value(r.increment)
      .end_object();
}

// An absent value still writes its key, followed by JSON null, so the key set does not depend on
// which optionals are filled.
void write(JsonWriter& w, std::string_view key, const std::optional<float>& v) {
  w.key(key);
  v ? w.value(*v) : w.null();
}

// Writes `key`: null for an absent part, else the object that `body` fills.
template <typename T, typename Body>
void write_part(JsonWriter& w, std::string_view key, const std::optional<T>& part, Body body) {
  // The key is written before the presence test, so an absent part still appears, as null.
  w.key(key);
  if (!part) {
    w.null();
    return;
  }
  w.begin_object();
  // `body` runs between begin_object and end_object and writes only the fields of the contained
  // value; it must not open or close the enclosing object itself.
  body(*part);
  w.end_object();
}

} // namespace

std::string metadata_json(const ResultsMetadata& m) {
  std::string out;
  // Reserving 1024 bytes up front spares early reallocations; longer output simply grows the
  // string.
  out.reserve(1024);
  JsonWriter w(out);
  w.begin_object();

  w.key("wavespeeds").begin_object();
  w.key("compressional").value(m.wavespeeds.compressional).key("shear").value(m.wavespeeds.shear);
  w.end_object();

  // Each axis is an AxisRange, written as its own object with start, end and increment.
  w.key("coordinates").begin_object();
  write(w, "x", m.coordinates.x);
  write(w, "y", m.coordinates.y);
  w.end_object();

  const auto& p = m.probe;
  w.key("probe").begin_object();
  w.key("frequency").value(p.frequency).key("bandwidth").value(p.bandwidth).key("couplant").value(p.couplant);
  // trueAngle is optional and becomes null when the report did not supply it.
  write(w, "trueAngle", p.trueAngle);
  write_part(w, "waveProperties", p.waveProperties, [&](const WaveProperties& wp) {
    // typeOfProbe is an integer and goes through value_u64, so it is written as a whole number
    // rather than a float.
    w.key("typeOfProbe").value_u64(wp.typeOfProbe).key("angle").value(wp.angle);
    write(w, "elements", wp.elements);
    write(w, "size", wp.size);
    w.key("rotation").value(wp.rotation);
    w.key("nearfield").begin_object();
    w.key("length").value(wp.nearfield.length).key("wavelength").value(wp.nearfield.wavelength);
    w.end_object();
  });
  write_part(w, "immersionProperties", p.immersionProperties, [&](const ImmersionProperties& ip) {
    w.key("fluidWavespeed").value(ip.fluidWavespeed).key("densityRatio").value(ip.densityRatio);
    w.key("distance").value(ip.distance);
    write(w, "eulers", ip.eulers);
  });
  // Written after the two optional probe parts, keeping the keys in field order.
  write(w, "focalDistance", p.focalDistance);
  w.end_object();

  const auto& d = m.defect;
  // All eight defect keys are always written, each as null unless the load marked that part
  // present.
  w.key("defect").begin_object();
  write_part(w, "spherical_cavity", d.spherical_cavity, [&](const SphericalCavity& c) {
    write(w, "position", c.position);
    w.key("depth").value(c.depth).key("diameter").value(c.diameter);
  });
  write_part(w, "spherical_inclusion", d.spherical_inclusion, [&](const SphericalInclusion& c) {
    write(w, "position", c.position);
    w.key("depth").value(c.depth).key("diameter").value(c.diameter).key("density").value(c.density);
    w.key("wavespeedCompressional")
        .value(c.wavespeedCompressional)
        .key("wavespeedShear")
        .value(c.wavespeedShear);
  });
  write_part(w, "circular_crack", d.circular_crack, [&](const CircularCrack& c) {
    write(w, "position", c.position);
    w.key("depth").value(c.depth).key("diameter").value(c.diameter);
    write(w, "eulers", c.eulers);
  });
  write_part(w, "spheroidal_cavity", d.spheroidal_cavity, [&](const SpheroidalCavity& c) {
    write(w, "position", c.position);
    w.key("depth").value(c.depth);
    write(w, "axes", c.axes);
    write(w, "eulers", c.eulers);
  });
  write_part(w, "rectangular_crack", d.rectangular_crack, [&](const RectangularCrack& c) {
    write(w, "position", c.position);
    w.key("depth").value(c.depth);
    write(w, "sides", c.sides);
    w.key("tilt").value(c.tilt);
  });
  write_part(w, "strip_like_crack", d.strip_like_crack, [&](const StripLikeCrack& c) {
    write(w, "position", c.position);
    w.key("depth").value(c.depth).key("width").value(c.width).key("tilt").value(c.tilt);
  });
  write_part(w, "side_drilled_hole", d.side_drilled_hole, [&](const SideDrilledHole& c) {
    write(w, "position", c.position);
    w.key("depth").value(c.depth).key("diameter").value(c.diameter);
  });
  // The surface-breaking crack writes its back-surface depth under the same `depth` key as the
  // other defects.
  write_part(w, "surface_breaking_strip_like_crack", d.surface_breaking_strip_like_crack,
             [&](const SurfaceBreakingStripLikeCrack& c) {
               write(w, "position", c.position);
               w.key("depth").value(c.depth).key("width").value(c.width);
               w.key("verticalTilt").value(c.verticalTilt).key("horizontalTilt").value(c.horizontalTilt);
             });
  w.end_object();

  w.key("calibration").begin_object();
  w.key("diameter").value(m.calibration.diameter).key("depth").value(m.calibration.depth);
  w.end_object();
  w.key("frequencies").value(m.frequencies);
  w.key("timegate").begin_object();
  w.key("start")
      .value(m.timegate.start)
      .key("end")
      .value(m.timegate.end)
      .key("increment")
      .value(m.timegate.increment);
  w.end_object();
  w.key("accuracy").value(m.accuracy);
  w.key("maxOutput").value(m.maxOutput);
  w.key("amplitude").value(m.amplitude);
  // samples is a 64-bit count and is written through value_u64 as an integer.
  w.key("samples").value_u64(m.samples);
  w.end_object();
  return out;
}

} // namespace kv::results
