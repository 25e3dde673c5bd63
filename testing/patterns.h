// Regular expressions in test checks (ECMAScript syntax, as std::regex reads it). The matching is compiled
// once here, in the test support library: a test program whose files used std::regex themselves compiled its
// templates again, about two CPU-seconds of every such program's build.
//
//   const std::vector<std::string> m = FirstMatch(a.Head, "\r\nLast-Modified: ([^\r]+)\r\n");
//   ASSERT_FALSE(m.empty()) << a.Head;  // m[0] the whole match, m[1] the first group
#pragma once

#include <string>
#include <vector>

// True when the whole of `text` matches `pattern`.
bool MatchesWhole(const std::string& text, const std::string& pattern);

// True when some part of `text` matches `pattern`.
bool HasMatch(const std::string& text, const std::string& pattern);

// The first match of `pattern` in `text`: the whole match, then each group (an unmatched group empty); no
// element at all when nothing matches.
std::vector<std::string> FirstMatch(const std::string& text, const std::string& pattern);

// Every match of `pattern` in `text`, in order, each as FirstMatch gives it.
std::vector<std::vector<std::string>> AllMatches(const std::string& text, const std::string& pattern);

// `text` with every match of `pattern` replaced by `with`, where $1, $2, ... stand for the groups.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& with);
