// Sound files: locating a file, reading it into a new buffer~ (MP3 through
// the decoding library, anything else by the buffer's own import), and
// writing a buffer in the format its file name's extension chooses.
#pragma once

#include "buffers/orvo.commons.h"

// The conformed full path of a file, or null when it is not found; *type
// (when asked for) gets the host's file type when the file was found by search.
t_symbol* orvo_ezlocate_file(t_symbol* name, t_fourcc* type);
// The same into the caller's buffer (MAX_PATH_CHARS); nothing written when not found.
void orvo_ezlocate_file_char(const char* name, char* out, t_fourcc* type);
char orvo_filename_ends_with(t_symbol* s, const char* suffix, char ignore_case);
t_symbol* default_filepath2buffername(t_symbol* path, long index);
// The text after the last dot; "" when there is none or it is the first character.
const char* get_filename_ext(const char* filename);

// Creates the buffer~ "<path>_<index>_orvobuf" and reads the file into it,
// cropped to start_ms .. end_ms when given (start > 0, or end >= 0). The
// buffer is the caller's; on any failure (a file not found, or one that gives
// no sound: "Can't read file", -1) *buf is null and no buffer is left.
t_orvo_err orvo_buffer_from_file(t_object* x, t_buffer_obj** buf, t_symbol* name, double start_ms, double end_ms,
                                 double sr, long index);
// Negative start or end samples mean not given.
t_orvo_err orvo_buffer_read_handle_mp3(t_object* x, const char* path, double start_samps, double end_samps,
                                       t_buffer_obj* buf);

void orvo_write_buffer(t_buffer_obj* buf, t_symbol* filename, t_object* x);
void orvo_writeaiff(t_buffer_obj* buf, t_symbol* filename);
void orvo_writewave(t_buffer_obj* buf, t_symbol* filename);
void orvo_writeflac(t_buffer_obj* buf, t_symbol* filename);
void orvo_writeraw(t_buffer_obj* buf, t_symbol* filename);
// Encodes the buffer into an MP3 file whose first frame carries the length and
// the encoder delay, so that decoders give back exactly the frames written.
t_orvo_err orvo_writemp3(t_buffer_obj* buf, t_symbol* filename);
