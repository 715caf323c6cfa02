// Private helpers shared by the files of the list forms (text, atoms,
// native image and dictionary). Not part of the library's interface.
#pragma once

#include "platform/object.h"
#include "foundation/lumo_mem.h"

// llll_deparse, telling through complete whether every atom was written.
long long deparse_atoms(t_llll* ll, t_atom** av, long long offset, long flags, bool* complete);
