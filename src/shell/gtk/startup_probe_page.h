#pragma once

// The page side of the start-up probe, shared word for word by the program and the bare window
// that the start-up benchmark compares it with (bench/bare_window), so that both learn of their
// first painted frame the same way. Put into the page at its start: once the web view reports
// the page's first contentful paint (the first frame with text or an image, not just a
// background), it waits two animation frames, by which the painted frame has been handed to the
// window, and tells the native side through the `startup_probe_handler` message handler.

namespace kv::shell::gtk {

inline constexpr const char* startup_probe_handler = "kelvaraStartupProbe";

inline constexpr const char* startup_probe_script = R"js((function () {
  var told = false;
  function tell() {
    if (told) return;
    told = true;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        window.webkit.messageHandlers.kelvaraStartupProbe.postMessage('painted');
      });
    });
  }
  new PerformanceObserver(function (list) {
    if (list.getEntriesByName('first-contentful-paint').length) tell();
  }).observe({ type: 'paint', buffered: true });
})();)js";

} // namespace kv::shell::gtk
