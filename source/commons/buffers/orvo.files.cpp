// Sound files: locating, reading into a new buffer~ and writing by extension.
// MP3 goes through the decoding and encoding libraries; every other format is
// read and written by the buffer~ itself through its messages.
#include "buffers/orvo.files.h"

#include "buffers/orvo.conversions.h"
#include "buffers/orvo.editing.h"
#include "platform/path.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Nothing is sent to a missing buffer.
void files_send_symbol(t_buffer_obj* buf, const char* selector, t_symbol* s) {
    if (orvo_buffers_check({buf})) return;
    t_atom a;
    atom_setsym(&a, s);
    typedmess(buf, gensym(selector), 1, &a);
}

// Writes the conformed full path of file in folder into out.
void files_conformed_path(t_filepath folder, const char* file, char* out) {
    char full[MAX_PATH_CHARS];
    path_topathname(folder, file, full);
    path_nameconform(full, out, PATH_STYLE_MAX, PATH_TYPE_BOOT);
}

// Fills out with the located path; false when the file is not found.
bool files_locate(const char* name, char* out, t_fourcc* type) {
    if (type) *type = 0;
    if (!name) return false;
    t_filepath folder = 0;
    char file[MAX_FILENAME_CHARS];
    if (path_frompathname(name, &folder, file) == 0) {
        files_conformed_path(folder, file, out);
        return true;
    }
    // Cut short, a name could find another file; no file has a longer one.
    if (std::strlen(name) > MAX_FILENAME_CHARS) return false;
    char search[MAX_FILENAME_CHARS + 1];
    strncpy_zero(search, name, MAX_FILENAME_CHARS + 1);
    t_fourcc found = 0;
    if (locatefile_extended(search, &folder, &found, nullptr, -1) != 0) return false;
    files_conformed_path(folder, search, out);
    if (type) *type = found;
    return true;
}

// The encoder starts the stream with an empty frame and, once flushed, gives
// the frame to put there: the tag with the stream's length, encoder delay and
// padding, without which a decoder plays the delay as leading silence. No ID3
// tag is set, so that empty frame is the first thing in the file.
void files_write_mp3_tag(lame_global_flags* lame, FILE* file, unsigned char* block, long size) {
    size_t bytes = lame_get_lametag_frame(lame, block, static_cast<size_t>(size));
    if (bytes == 0 || bytes > static_cast<size_t>(size)) return;
    if (std::fseek(file, 0, SEEK_SET) == 0) std::fwrite(block, 1, bytes, file);
}

// The frames to read, first .. first + n - 1, from start and end in samples
// (negative: not given, the end then being the stream's). False when there is
// no range to read: the end is the stream's and the decoder cannot tell its
// length (a stream it cannot scan and whose frames carry no length), or the
// range lies past any count of samples.
bool files_mp3_range(mpg123_handle* h, double start, double end, long* first, long* n) {
    if (start < 0) start = 0;
    if (end < 0) {
        mpg123_scan(h);
        off_t length = mpg123_length(h);
        if (length < 0) return false;
        end = static_cast<double>(length);
    }
    if (start > end) {
        double t = start;
        start = end;
        end = t;
    }
    // Also a range that is not a number.
    if (!(end < 1e15)) return false;
    *first = static_cast<long>(start);
    *n = static_cast<long>(end - start);
    return true;
}

}  // namespace

t_symbol* orvo_ezlocate_file(t_symbol* name, t_fourcc* type) {
    if (type) *type = 0;
    if (!name) return nullptr;
    char path[MAX_PATH_CHARS];
    return files_locate(name->s_name, path, type) ? gensym(path) : nullptr;
}

void orvo_ezlocate_file_char(const char* name, char* out, t_fourcc* type) {
    char path[MAX_PATH_CHARS];
    if (files_locate(name, path, type)) strncpy_zero(out, path, MAX_PATH_CHARS);
}

char orvo_filename_ends_with(t_symbol* s, const char* suffix, char ignore_case) {
    if (!s || !suffix) return 0;
    size_t len = std::strlen(s->s_name), slen = std::strlen(suffix);
    if (len < slen) return 0;
    const char* tail = s->s_name + len - slen;
    return (ignore_case ? strcasecmp(tail, suffix) : std::strcmp(tail, suffix)) == 0;
}

// Sized for the whole name: cut short, it could be another file's name.
t_symbol* default_filepath2buffername(t_symbol* path, long index) {
    const char* p = path ? path->s_name : "";
    long size = (long)std::strlen(p) + 32;  // "_", a long, "_orvobuf" and the end
    char* name = (char*)sysmem_newptr(size);
    if (!name) return nullptr;
    snprintf_zero(name, size, "%s_%ld_orvobuf", p, index);
    t_symbol* s = gensym(name);
    sysmem_freeptr(name);
    return s;
}

const char* get_filename_ext(const char* filename) {
    const char* dot = filename ? std::strrchr(filename, '.') : nullptr;
    if (!dot || dot == filename) return "";
    return dot + 1;
}

namespace {

// Reads a located file into a new, empty buffer: MP3 through the decoder,
// anything else by the buffer's own import. The import tells of a failure
// only in the Max window, so a buffer it leaves without a frame is a file it
// could not read, as a file with no audio is to the decoder.
t_orvo_err files_read_into(t_object* x, t_buffer_obj* buf, t_symbol* path, double start_ms, double end_ms, double sr) {
    if (orvo_filename_ends_with(path, ".mp3", 1)) {
        double start = start_ms < 0 ? -1 : orvo_ms_to_samps(start_ms, sr);
        double end = end_ms < 0 ? -1 : orvo_ms_to_samps(end_ms, sr);
        return orvo_buffer_read_handle_mp3(x, path->s_name, start, end, buf);
    }
    files_send_symbol(buf, "importreplace", path);
    if (buffer_getframecount(buf) == 0) {
        object_error(x, "Can't read file");
        return ORVO_ERR_GENERIC;
    }
    if (start_ms > 0 || end_ms >= 0) return orvo_buffer_crop_ms_inplace(x, buf, start_ms, end_ms);
    return ORVO_ERR_NONE;
}

}  // namespace

t_orvo_err orvo_buffer_from_file(t_object* x, t_buffer_obj** buf, t_symbol* name, double start_ms, double end_ms,
                                 double sr, long index) {
    if (!buf) return ORVO_ERR_NO_BUFFER;
    *buf = nullptr;
    t_symbol* path = orvo_ezlocate_file(name, nullptr);
    if (!path) {
        object_error(x, "Can't find file '%s'", name ? name->s_name : "");
        return ORVO_ERR_FILE_NOT_FOUND;
    }
    t_symbol* bufname = default_filepath2buffername(path, index);
    if (!bufname) return ORVO_ERR_GENERIC;
    t_atom a;
    atom_setsym(&a, bufname);
    *buf = static_cast<t_buffer_obj*>(object_new_typed(gensym("box"), gensym("buffer~"), 1, &a));
    if (!*buf) return ORVO_ERR_GENERIC;
    t_orvo_err err = files_read_into(x, *buf, path, start_ms, end_ms, sr);
    if (err) {
        // The caller gets the file's sound or no buffer: an empty or half-made
        // one would pass for the sound, and be left to nobody to free.
        object_free(*buf);
        *buf = nullptr;
    }
    return err;
}

t_orvo_err orvo_buffer_read_handle_mp3(t_object* x, const char* path, double start, double end, t_buffer_obj* buf) {
    if (t_orvo_err missing = orvo_buffers_check({buf})) return missing;
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return ORVO_ERR_GENERIC;
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_param(h, MPG123_FORCE_RATE, 44100, 0);
    long rate = 0;
    int channels = 0, encoding = 0;
    t_orvo_err result = ORVO_ERR_NONE;
    bool opened = mpg123_open(h, path) == MPG123_OK;
    if (!opened || mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) {
        // No stream the decoder can follow (an empty file, a tag alone, another
        // format): the buffer stays as it was.
        object_error(x, "Can't read file");
        result = ORVO_ERR_GENERIC;
    } else {
        mpg123_format_none(h);
        mpg123_format(h, rate, channels, MPG123_ENC_FLOAT_32);
        bool whole = end < 0;
        long first = 0, n = 0;
        bool ranged = files_mp3_range(h, start, end, &first, &n);
        long count = n * channels;
        auto* block = static_cast<float*>(sysmem_newptr((count > 0 ? count : 1) * static_cast<long>(sizeof(float))));
        size_t done = 0;
        if (ranged && block && count > 0) {
            mpg123_seek(h, first, SEEK_SET);
            mpg123_read(h, reinterpret_cast<unsigned char*>(block), static_cast<size_t>(count) * sizeof(float), &done);
        }
        if (!ranged || (done == 0 && (count > 0 || whole))) {
            // No length to read up to, a file with no audio at all, or none
            // where the range lies.
            object_error(x, "Can't read file");
            result = ORVO_ERR_GENERIC;
        } else if (done > 0) {
            orvo_buffer_set_size_and_numchannels(x, buf, n, channels);
            orvo_buffer_set_sr(x, buf, static_cast<double>(rate));
            float* samples = buffer_locksamples(buf);
            if (!samples) {
                object_error(x, "Can't read from buffer");
                result = ORVO_ERR_CANT_READ;
            } else if ((result = orvo_buffer_check_write_size(x, buf, n, channels)) == ORVO_ERR_NONE) {
                // The decoder may stop short of the range: what it gave is kept, the
                // rest is silence.
                size_t room = static_cast<size_t>(count) * sizeof(float);
                std::memset(samples, 0, room);
                std::memcpy(samples, block, done < room ? done : room);
                buffer_setdirty(buf);
                buffer_unlocksamples(buf);
            }
        }
        sysmem_freeptr(block);
    }
    if (opened) mpg123_close(h);
    mpg123_delete(h);
    return result;
}

void orvo_write_buffer(t_buffer_obj* buf, t_symbol* filename, t_object* x) {
    const char* ext = get_filename_ext(filename ? filename->s_name : nullptr);
    if (!std::strcmp(ext, "aif") || !std::strcmp(ext, "aiff"))
        orvo_writeaiff(buf, filename);
    else if (!std::strcmp(ext, "wav") || !std::strcmp(ext, "wave"))
        orvo_writewave(buf, filename);
    else if (!std::strcmp(ext, "flac"))
        orvo_writeflac(buf, filename);
    else if (!std::strcmp(ext, "data"))
        orvo_writeraw(buf, filename);
    else if (!std::strcmp(ext, "mp3"))
        orvo_writemp3(buf, filename);
    else {
        object_error(x, "Could not determine file tipe from extension.");
        object_error(x, "       Please use one of the following extensions: aif(f), wav(e), mp3, flac or data.");
    }
}

void orvo_writeaiff(t_buffer_obj* buf, t_symbol* filename) {
    files_send_symbol(buf, "writeaiff", filename);
}
void orvo_writewave(t_buffer_obj* buf, t_symbol* filename) {
    files_send_symbol(buf, "writewave", filename);
}
void orvo_writeflac(t_buffer_obj* buf, t_symbol* filename) {
    files_send_symbol(buf, "writeflac", filename);
}
void orvo_writeraw(t_buffer_obj* buf, t_symbol* filename) {
    files_send_symbol(buf, "writeraw", filename);
}

t_orvo_err orvo_writemp3(t_buffer_obj* buf, t_symbol* filename) {
    if (t_orvo_err err = orvo_buffers_check({buf})) return err;
    char absolute[MAX_PATH_CHARS], conformed[MAX_PATH_CHARS];
    path_absolutepath(absolute, filename ? filename->s_name : "", nullptr, 0);
    path_nameconform(absolute, conformed, PATH_STYLE_MAX, PATH_TYPE_BOOT);
    FILE* file = std::fopen(conformed, "wb");
    if (!file) {
        error("Cannot open file %s for write", absolute);
        return ORVO_ERR_GENERIC;
    }
    t_orvo_err result = ORVO_ERR_GENERIC;
    lame_global_flags* lame = lame_init();
    if (lame) {
        lame_set_in_samplerate(lame, static_cast<int>(buffer_getsamplerate(buf)));
        lame_set_VBR(lame, static_cast<vbr_mode>(4));
        lame_init_params(lame);
        const float* samples = buffer_locksamples(buf);
        if (!samples) {
            error("Can't read buffer!");
            result = ORVO_ERR_CANT_READ;
        } else {
            const long block = 8192;
            // The encoder's worst case for one block is 1.25 bytes a frame plus 7200.
            const long out_size = block + block / 4 + 7200;
            long channels = buffer_getchannelcount(buf), frames = buffer_getframecount(buf);
            long right_channel = channels > 1 ? 1 : 0;
            auto* left = static_cast<float*>(sysmem_newptr(block * static_cast<long>(sizeof(float))));
            auto* right = static_cast<float*>(sysmem_newptr(block * static_cast<long>(sizeof(float))));
            auto* out = static_cast<unsigned char*>(sysmem_newptr(out_size));
            if (left && right && out) {
                for (long f = 0; channels > 0 && f < frames; f += block) {
                    long n = frames - f < block ? frames - f : block;
                    for (long k = 0; k < n; k++) {
                        left[k] = samples[(f + k) * channels];
                        right[k] = samples[(f + k) * channels + right_channel];
                    }
                    int bytes = lame_encode_buffer_ieee_float(lame, left, right, static_cast<int>(n), out,
                                                              static_cast<int>(out_size));
                    if (bytes > 0) std::fwrite(out, 1, static_cast<size_t>(bytes), file);
                }
                int bytes = lame_encode_flush(lame, out, static_cast<int>(out_size));
                if (bytes > 0) std::fwrite(out, 1, static_cast<size_t>(bytes), file);
                files_write_mp3_tag(lame, file, out, out_size);
                result = ORVO_ERR_NONE;
            }
            sysmem_freeptr(left);
            sysmem_freeptr(right);
            sysmem_freeptr(out);
            buffer_unlocksamples(buf);
        }
        lame_close(lame);
    }
    std::fclose(file);
    return result;
}
