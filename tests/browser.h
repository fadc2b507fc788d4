// Pages rendered by headless Chromium (tests/browser.sh) and screenshots
// compared pixel by pixel with ImageMagick.
#pragma once

#include <string>

namespace trawler::testkit {

// Why pages cannot be rendered on this machine, or "" when they can.
std::string BrowserMissing();

// Renders `url` into the PNG file `png` at a fixed viewport. Returns "" or what went wrong.
std::string RenderPage(const std::string& url, const std::string& png);

// How many pixels of two screenshots differ (beyond a 1% fuzz); `diffPng`
// shows where. -1 when they cannot be compared (a missing file, other sizes).
long DifferingPixels(const std::string& a, const std::string& b, const std::string& diffPng);

}  // namespace trawler::testkit
