// SPDX-License-Identifier: GPL-2.0-or-later
// A classic script beside the page's module: where the module cannot run at all (the page opened from
// disk, whose browser will not load a module from a file, or a browser without modules), it says so
// on the page instead of leaving an empty page and a message on the console.
"use strict";

(function () {
  function explain() {
    if (document.documentElement.dataset.started === "yes") return;
    var failure = document.getElementById("start-failure");
    if (failure === null) return;
    failure.textContent = location.protocol === "file:"
      ? "This page cannot start from a file on disk: its scripts must come from a web server. " +
        "Open veldrin.html instead, the page in one file, which works from disk."
      : "This page could not start its scripts, so it cannot read maps in this browser.";
    failure.hidden = false;
    var inputs = document.querySelectorAll("input[type=file]");
    for (var i = 0; i < inputs.length; ++i) inputs[i].disabled = true;
  }

  var module = document.querySelector("script[type=module]");
  if (module !== null) module.addEventListener("error", function () { setTimeout(explain, 0); });
  window.addEventListener("load", explain);
})();
