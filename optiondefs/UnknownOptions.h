// Options given on a command line that the command does not know, each with the nearest known
// spelling, worded the same by both front ends ("unknown option --treshold (did you mean
// --threshold?)").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick_optiondefs {

// The number of single-character edits between two words.
std::size_t EditDistance(const std::string& a, const std::string& b);

// The closest of `words` to `word`, when it is close enough to be a typing slip; "" otherwise.
std::string Closest(const std::string& word, const std::vector<std::string>& words);

// An argument that looks like an option rather than a value ("-3" and "-0.5" are values).
bool LooksLikeOption(const std::string& arg);

// The arguments argv[from..] that look like options and are not among `known` ("--name" and
// "-n" forms; "--name=value" counts as "--name"), each with a suggestion, joined by "; ".
// Empty when there are none. Stops at "--".
std::string UnknownOptions(const std::vector<std::string>& known, int argc, char** argv, int from);

}  // namespace tarnwick_optiondefs
