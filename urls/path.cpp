#include "urls/path.h"

namespace trawler {
namespace {

bool SegmentStartsAt(const std::string& s, size_t i) { return i == 0 || s[i - 1] == '/'; }

// Start of the segment that ends with the "/" at `slash`.
size_t SegmentBefore(const std::string& s, size_t slash) {
  size_t k = slash;
  while (k > 0 && s[k - 1] != '/') --k;
  return k;
}

// The passes look only where a "." is: most paths have few.
void RemoveDotSegments(std::string& s) {
  for (size_t i = s.find('.'); i != std::string::npos && i + 1 < s.size(); i = s.find('.', i)) {
    if (s[i + 1] == '/' && SegmentStartsAt(s, i))
      s.erase(i, 2);
    else
      ++i;
  }
  if (s == ".")
    s.clear();
  else if (s.size() > 1 && s.ends_with("/."))
    s.pop_back();
}

void RemoveDotDotSegments(std::string& s) {
  for (size_t i = s.find('.'); i != std::string::npos && i + 2 < s.size(); i = s.find('.', i)) {
    if (s[i + 1] != '.' || s[i + 2] != '/' || !SegmentStartsAt(s, i)) {
      ++i;
      continue;
    }
    if (i == 0 || (i == 1 && s[0] == '/')) {
      s.erase(i, 3);
      continue;
    }
    size_t start = SegmentBefore(s, i - 1);
    s.erase(start, i + 3 - start);
    i = start;
  }
}

void RemoveFinalDotDot(std::string& s) {
  if (s == "..") {
    s.clear();
    return;
  }
  if (s.size() <= 2 || !s.ends_with("/..")) return;
  size_t slash = s.size() - 3;
  if (slash == 0) {
    s = "/";
    return;
  }
  size_t start = SegmentBefore(s, slash);
  s.resize(start);  // keeps the "/" before that segment, or nothing
}

void CollapseSlashes(std::string& s) {
  if (s.find("//") == std::string::npos) return;
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '/' && out > 0 && s[out - 1] == '/') continue;
    s[out++] = s[i];
  }
  s.resize(out);
}

}  // namespace

void SimplifyPath(std::string& path) {
  RemoveDotSegments(path);
  RemoveDotDotSegments(path);
  RemoveFinalDotDot(path);
  CollapseSlashes(path);
}

void AppendSlashWithoutExtension(std::string& path) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (path.find('.', nameStart) == std::string::npos && !path.ends_with('/')) path += '/';
}

}  // namespace trawler
