// File paths and the search path. A path id stands for one directory; on
// this host the native and the host's own style are the same POSIX text.
#pragma once

#include "platform/object.h"

#define MAX_PATH_CHARS 2048
#define MAX_FILENAME_CHARS 512

enum e_max_path_styles { PATH_STYLE_MAX = 0, PATH_STYLE_NATIVE, PATH_STYLE_COLON, PATH_STYLE_SLASH };
enum e_max_path_types {
    PATH_TYPE_IGNORE = 0,
    PATH_TYPE_ABSOLUTE,
    PATH_TYPE_RELATIVE,
    PATH_TYPE_BOOT,
    PATH_TYPE_C74,
    PATH_TYPE_PATH
};

// 0 when name resolves (an absolute path, or one relative to the working
// directory) to an existing file or directory: *path gets the id of its
// folder and filename its last component.
PLATFORM_API short path_frompathname(const char* name, t_filepath* path, char* filename);
// The full path of a file in a folder (filename may be empty). 0 on success.
PLATFORM_API short path_topathname(const t_filepath path, const char* file, char* name);
// Normalises a path text (repeated and trailing slashes, "." components).
PLATFORM_API short path_nameconform(const char* src, char* dst, long style, long type);
// Looks for a file name in the search path; 0 when found, with its folder
// id and its type (from its extension: 'WAVE', 'AIFF', 'FLAC', 'Mp3 ',
// 'TEXT', or 0).
PLATFORM_API short locatefile_extended(char* name, t_filepath* outvol, t_fourcc* outtype, const t_fourcc* filetypelist,
                                       short numtypes);
// The absolute path of a name: absolute already, found in the search path,
// or relative to the working directory.
PLATFORM_API short path_absolutepath(char* returned_path, const char* name, const t_fourcc* filetypelist,
                                     short numtypes);
