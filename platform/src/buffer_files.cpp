// Sound files for the stand-in's "buffer~": "importreplace" reads a file
// into the buffer, the write messages write its samples, all through
// libsndfile. A failure leaves the buffer as it was and posts an error in the
// buffer's name.
#include "buffer_internal.h"

#include <sndfile.h>

#include <cstring>
#include <strings.h>

namespace {

// Null stands for a missing name or a first atom that is not a symbol; each caller decides what
// that means.
t_symbol* buffer_file_name(long ac, t_atom* av) {
    return (ac > 0 && atom_gettype(av) == A_SYM) ? atom_getsym(av) : nullptr;
}

// Reads the whole file into a block of its own and hands it to the buffer as the last step, so
// every earlier return leaves the old content in place.
void buffer_importreplace(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    // The result can be ignored because no atoms are required. The call is there to record the
    // message and report locked samples, even when the name turns out to be missing.
    buffer_message_begin(x, s, ac, av, 0);
    t_symbol* name = buffer_file_name(ac, av);
    if (!name) {
        object_error(x, "importreplace: no file name");
        return;
    }
    SF_INFO info;
    // When opening for reading, libsndfile expects the format field to be zero and fills in the
    // rest itself.
    std::memset(&info, 0, sizeof(info));
    SNDFILE* f = sf_open(name->s_name, SFM_READ, &info);
    if (!f) {
        object_error(x, "importreplace: can't open %s", name->s_name);
        return;
    }
    // Dividing first keeps the product and its size in bytes from overflowing. A stereo file may
    // have up to 0x7fffffffffff / 4 / 2 = 17592186044415 frames; beyond that, or with no channels,
    // the count is -1 and nothing is allocated.
    long count = info.channels > 0 && info.frames <= (long)(0x7fffffffffffL / 4 / info.channels)
                     ? (long)(info.frames * info.channels)
                     : -1;
    float* mem = count >= 0 ? (float*)sysmem_newptr(count * (long)sizeof(float)) : nullptr;
    // A count of -1 and a failed allocation end up here alike, under the same message.
    if (!mem) {
        sf_close(f);
        object_error(x, "importreplace: %s is too large", name->s_name);
        return;
    }
    // This call counts frames, not single samples, so the result is compared with info.frames.
    sf_count_t got = sf_readf_float(f, mem, info.frames);
    sf_close(f);
    // A file that ends early is rejected as a whole rather than imported in part.
    if (got != info.frames) {
        sysmem_freeptr(mem);
        object_error(x, "importreplace: error reading %s", name->s_name);
        return;
    }
    // The buffer owns the block from here on, and takes its rate and channel count from the file.
    buffer_replace_samples(x, mem, info.frames, info.channels, (double)info.samplerate);
}

// The format of a file named by its extension; 0 when unknown.
int buffer_format_for_extension(const char* path) {
    // The last dot counts, so "take.1.WAV" is a WAVE file. A dot in a folder name with none in the
    // file name gives an unknown extension such as "b/c", and so 0.
    const char* dot = std::strrchr(path, '.');
    if (!dot) return 0;
    const char* ext = dot + 1;
    if (!strcasecmp(ext, "wav") || !strcasecmp(ext, "wave")) return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (!strcasecmp(ext, "aif") || !strcasecmp(ext, "aiff") || !strcasecmp(ext, "aifc"))
        return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    if (!strcasecmp(ext, "flac")) return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (!strcasecmp(ext, "au") || !strcasecmp(ext, "snd")) return SF_FORMAT_AU | SF_FORMAT_FLOAT;
    // A raw file has no header to state the byte order, so it is fixed here.
    if (!strcasecmp(ext, "raw")) return SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    return 0;
}

// The state's lock is held throughout, so no resize or crop can free the samples while they are
// being written.
void buffer_write_file(t_buffer_obj* x, t_symbol* name, int format) {
    buffer_state* st = reinterpret_cast<t_buffer_stand*>(x)->state;
    std::lock_guard<std::mutex> g(st->lock);
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.channels = (int)st->channels;
    // The file takes a whole rate, so it is rounded: 47999.6 becomes 48000.
    info.samplerate = (int)(st->sr + 0.5);
    info.format = format;
    SNDFILE* f = sf_open(name->s_name, SFM_WRITE, &info);
    if (!f) {
        object_error(x, "can't write %s", name->s_name);
        return;
    }
    // FLAC holds integers: clip rather than wrap.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_count_t put = sf_writef_float(f, st->samples, st->frames);
    sf_close(f);
    if (put != st->frames) object_error(x, "error writing %s", name->s_name);
}

// Uses buffer_record rather than buffer_message_begin, since writing just reads the samples and is
// no misuse while they are locked.
void buffer_write_as(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av, int format) {
    buffer_record(x, s, ac, av);
    t_symbol* name = buffer_file_name(ac, av);
    if (!name) {
        object_error(x, "%s: no file name", s->s_name);
        return;
    }
    buffer_write_file(x, name, format);
}

void buffer_writeaiff(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    buffer_write_as(x, s, ac, av, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
}

void buffer_writewave(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    buffer_write_as(x, s, ac, av, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

void buffer_writeflac(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    buffer_write_as(x, s, ac, av, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

void buffer_writeau(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    buffer_write_as(x, s, ac, av, SF_FORMAT_AU | SF_FORMAT_FLOAT);
}

void buffer_writeraw(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    buffer_write_as(x, s, ac, av, SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE);
}

// "write" with a name writes by its extension (WAVE when it has none known);
// without one the host would open a dialog, so here it is only recorded.
void buffer_write(t_buffer_obj* x, t_symbol* s, long ac, t_atom* av) {
    buffer_record(x, s, ac, av);
    t_symbol* name = buffer_file_name(ac, av);
    if (!name) return;
    int format = buffer_format_for_extension(name->s_name);
    buffer_write_file(x, name, format ? format : SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

}  // namespace

// Called by platform_buffer_setup before it registers the class.
void buffer_add_file_methods(t_class* c) {
    class_addmethod(c, buffer_method(buffer_importreplace), "importreplace", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_writeaiff), "writeaiff", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_writewave), "writewave", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_writeflac), "writeflac", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_writeau), "writeau", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_writeraw), "writeraw", A_GIMME, 0);
    class_addmethod(c, buffer_method(buffer_write), "write", A_GIMME, 0);
}
