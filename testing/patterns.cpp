/*
 * Runs each check through std::regex, built anew from the pattern on every call, so a malformed
 * pattern throws std::regex_error.
 */
#include "testing/patterns.h"

#include <regex>

namespace {

// A group that took no part gives an empty string, so indexes stay the group numbers: (a)|(b) on
// "b" gives "b", "", "b".
std::vector<std::string> MatchGroups(const std::smatch& m) {
  std::vector<std::string> groups;
  for (const auto& group : m) groups.push_back(group.str());
  return groups;
}

}  // namespace

bool MatchesWhole(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool HasMatch(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return {};
  return MatchGroups(m);
}

std::vector<std::vector<std::string>> AllMatches(const std::string& text, const std::string& pattern) {
  // The iterators keep a pointer to this object, so it must outlive the loop.
  const std::regex re(pattern);
  std::vector<std::vector<std::string>> matches;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    matches.push_back(MatchGroups(*it));
  return matches;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern), with);
}
