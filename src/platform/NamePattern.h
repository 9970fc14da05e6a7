#pragma once

#include <string_view>

namespace veq::platform {

// File name patterns as the analyzer's users type them: '*' any run of characters, '?' exactly
// one, letters without regard to case. As with DOS, "NAME.*" also matches a name without an
// extension, so "*.*" lists every file.
class NamePattern {
 public:
  static bool Matches(std::string_view pattern, std::string_view name) {
    if (Wildcard(pattern, name)) return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos) {
      return Wildcard(pattern.substr(0, pattern.size() - 2), name);
    }
    return false;
  }

  // Two names alike but for the case of their letters, as DOS took them.
  static bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
  }

 private:
  static constexpr char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }

  // Greedy with one back-track point: linear in practice, never exponential.
  static bool Wildcard(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;
    size_t starN = 0;
    while (n < name.size()) {
      if (p < pattern.size() && pattern[p] != '*' &&
          (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
        ++p;
        ++n;
      } else if (p < pattern.size() && pattern[p] == '*') {
        starP = p++;
        starN = n;
      } else if (starP != std::string_view::npos) {
        p = starP + 1;
        n = ++starN;
      } else {
        return false;
      }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
  }
};

}  // namespace veq::platform
