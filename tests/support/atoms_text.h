// Host atoms to and from plain text in tests: space-separated words, where
// words that read as integers or decimals become long or float atoms.
#pragma once

#include "platform/object.h"

#include <string>
#include <vector>

std::vector<t_atom> atoms_of(const char* text);
std::string text_of_atom(const t_atom& a);
std::string text_of_atoms(long ac, const t_atom* av);
