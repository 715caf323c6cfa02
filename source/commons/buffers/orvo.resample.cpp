// Resampling and format conversion. Every conversion copies the samples out,
// unlocks, resizes the buffer by message and locks it again to write, so no
// buffer is resized while it is held.
#include "buffers/orvo.resample.h"

#include "buffers/orvo.pan.h"

#include <cmath>
#include <cstring>

namespace {

const double RESAMPLE_PI = 3.14159265358979323846;
// The window of a rate conversion.
const long RESAMPLE_DEFAULT_WIDTH = 11;
// Tap evaluations (a cosine and a sine each, some 70 ns at worst) that a
// window wider than the default may cost in one resampling: about five
// minutes of one core. A window reaching over the whole of a long sound costs
// the square of its length.
const long RESAMPLE_MAX_TAPS = 1L << 32;

// The locked samples copied out; the buffer is unlocked again.
struct resample_copy {
    float* samples;
    long frames;
    long channels;
    double sr;
};

t_orvo_err resample_copy_out(t_object* x, t_buffer_obj* buffer, resample_copy* c) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    float* in = buffer_locksamples(buffer);
    if (!in) {
        object_error(x, "Can't read from buffer");
        return ORVO_ERR_CANT_READ;
    }
    c->sr = buffer_getsamplerate(buffer);
    c->channels = buffer_getchannelcount(buffer);
    c->frames = buffer_getframecount(buffer);
    long n = c->channels * c->frames;
    c->samples = static_cast<float*>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(float))));
    if (c->samples && n > 0) std::memcpy(c->samples, in, static_cast<size_t>(n) * sizeof(float));
    buffer_unlocksamples(buffer);
    return c->samples ? ORVO_ERR_NONE : ORVO_ERR_GENERIC;
}

// The buffer locked again after its resize, holding frames x channels; null
// (the failure posted, the copy freed) when it can't be written.
float* resample_lock_for_write(t_object* x, t_buffer_obj* buffer, resample_copy* c, long frames, long channels) {
    float* out = nullptr;
    if (orvo_buffer_lock_for_write(x, buffer, frames, channels, &out)) sysmem_freeptr(c->samples);
    return out;
}

// The written buffer marked and let go, the copy of the old samples freed.
t_orvo_err resample_write_done(t_buffer_obj* buffer, resample_copy* c) {
    buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    sysmem_freeptr(c->samples);
    return ORVO_ERR_NONE;
}

// ceil(frames * factor) as a frame count; a result that is not a number or
// does not fit is refused.
bool resample_new_length(long frames, double factor, long* length) {
    double n = std::ceil(static_cast<double>(frames) * factor);
    if (!(n >= 0 && n < 4.0e15)) return false;
    *length = static_cast<long>(n);
    return true;
}

// A factor below 0 (however small: ceil would make it a length of 0) or
// infinite, and a window with no taps, describe no resampling.
t_orvo_err resample_check_arguments(t_object* x, double factor, long width) {
    if (!(factor >= 0) || std::isinf(factor)) {
        object_error(x, "Bad resampling factor");
        return ORVO_ERR_GENERIC;
    }
    if (width <= 0) {
        object_error(x, "Bad window width");
        return ORVO_ERR_GENERIC;
    }
    return ORVO_ERR_NONE;
}

// The input frames that the taps of output position t read, *first .. *end - 1:
// the taps run from trunc(-width / 2) to ceil(width / 2) - 1 around floor(t)
// (rounded down, not toward zero, so that the taps left of frame 0 fall outside
// the input instead of counting frame 0 again). Taps outside the input add
// nothing and are never visited, so a window of any width costs at most the
// input's length per output frame.
void resample_taps_in_input(double t, double width, long in_frames, long* first, long* end) {
    double base = std::floor(t);
    double lo = base + std::trunc(-width / 2), hi = base + std::ceil(width / 2);
    double frames = static_cast<double>(in_frames);
    *first = *end = 0;
    // Written so that a position or a width that is not a number reads nothing.
    if (!(lo < frames && hi > 0 && lo < hi)) return;
    *first = lo > 0 ? static_cast<long>(lo) : 0;
    *end = hi < frames ? static_cast<long>(hi) : in_frames;
}

// The work of one resampling is channels x output frames x the taps of each
// frame that can fall on the input. Up to the default window's taps it grows
// with the output alone, which the host bounds when it gives (or refuses) the
// length; a wider window whose work passes RESAMPLE_MAX_TAPS is refused (posted).
bool resample_work_allowed(t_object* x, long width, long in_frames, long out_frames, long channels) {
    long taps = width < in_frames ? width : in_frames;
    if (taps <= RESAMPLE_DEFAULT_WIDTH) return true;
    long samples = 0, work = 0;
    if (__builtin_mul_overflow(channels, out_frames, &samples) || __builtin_mul_overflow(samples, taps, &work) ||
        work > RESAMPLE_MAX_TAPS) {
        object_error(x, "Window width %ld is too large", width);
        return false;
    }
    return true;
}

t_orvo_err resample_do(t_object* x, t_buffer_obj* buffer, double factor, long width, double new_sr) {
    t_orvo_err err = resample_check_arguments(x, factor, width);
    if (err) return err;
    resample_copy c;
    err = resample_copy_out(x, buffer, &c);
    if (err) return err;
    long length;
    if (!resample_new_length(c.frames, factor, &length)) {
        object_error(x, "Bad resampling factor");
        sysmem_freeptr(c.samples);
        return ORVO_ERR_GENERIC;
    }
    if (!resample_work_allowed(x, width, c.frames, length, c.channels)) {
        sysmem_freeptr(c.samples);
        return ORVO_ERR_GENERIC;
    }
    orvo_buffer_set_size(x, buffer, length);
    double rate = new_sr > 0 ? new_sr : c.sr * factor;
    // A length the host could not give leaves the buffer as it was: it keeps
    // its sound and its rate rather than take a smear of its first frames.
    float* out = resample_lock_for_write(x, buffer, &c, length, c.channels);
    if (!out) return ORVO_ERR_CANT_WRITE;
    orvo_resample(c.samples, c.frames, &out, length, factor, rate / 2, rate, static_cast<double>(width), c.channels);
    resample_write_done(buffer, &c);
    // The new rate comes with the new samples: a buffer that could not be
    // written keeps its sound, rate included.
    if (new_sr > 0) orvo_buffer_set_sr(x, buffer, new_sr);
    return ORVO_ERR_NONE;
}

long resample_source_channel(long i, long c, e_orvo_channel_convert_modes mode) {
    switch (mode) {
        case ORVO_CHANNEL_CONVERT_KEEP: return i < c ? i : -1;
        case ORVO_CHANNEL_CONVERT_PAD: return i < c - 1 ? i : c - 1;
        case ORVO_CHANNEL_CONVERT_CYCLE: return i % c;
        case ORVO_CHANNEL_CONVERT_PALINDROME: {
            long m = i % (2 * c);
            return m < c ? m : 2 * c - m - 1;
        }
        default: return -1;
    }
}

}  // namespace

long orvo_resample(const float* in, long in_frames, float** out, long out_frames, double factor, double fmax, double sr,
                   double window_width, long num_channels) {
    if (out_frames < 1) out_frames = static_cast<long>(std::ceil(in_frames * factor));
    long total = num_channels * out_frames;
    if (!*out) *out = static_cast<float*>(sysmem_newptr((total > 0 ? total : 1) * static_cast<long>(sizeof(float))));
    if (!*out) return 0;
    double gain = 2 * fmax / sr;
    for (long i = 0; i < num_channels; i++) {
        for (long j = 0; j < out_frames; j++) {
            double t = j / factor;
            double sum = 0;
            long first = 0, end = 0;
            resample_taps_in_input(t, window_width, in_frames, &first, &end);
            for (long f = first; f < end; f++) {
                double w = 0.5 - 0.5 * std::cos(2 * RESAMPLE_PI * (0.5 + (f - t) / window_width));
                double a = 2 * RESAMPLE_PI * (f - t) * fmax / sr;
                double s = a == 0 ? 1 : std::sin(a) / a;
                sum += gain * w * s * in[f * num_channels + i];
            }
            (*out)[j * num_channels + i] = static_cast<float>(sum);
        }
    }
    return total;
}

t_orvo_err orvo_buffer_resample(t_object* x, t_buffer_obj* buffer, double factor, long window_width) {
    return resample_do(x, buffer, factor, window_width, 0);
}

t_orvo_err orvo_buffer_convert_sr(t_object* x, t_buffer_obj* buffer, double new_sr) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    double old_sr = buffer_getsamplerate(buffer);
    if (!(new_sr > 0) || !(old_sr > 0)) {
        object_error(x, "Bad sample rate");
        return ORVO_ERR_GENERIC;
    }
    return resample_do(x, buffer, new_sr / old_sr, RESAMPLE_DEFAULT_WIDTH, new_sr);
}

t_orvo_err orvo_buffer_convert_size(t_object* x, t_buffer_obj* buffer, long new_frames) {
    resample_copy c;
    t_orvo_err err = resample_copy_out(x, buffer, &c);
    if (err) return err;
    if (new_frames < 0) new_frames = 0;
    orvo_buffer_set_size(x, buffer, new_frames);
    float* out = resample_lock_for_write(x, buffer, &c, new_frames, c.channels);
    if (!out) return ORVO_ERR_CANT_WRITE;
    long kept = c.frames < new_frames ? c.frames : new_frames;
    std::memcpy(out, c.samples, static_cast<size_t>(kept * c.channels) * sizeof(float));
    return resample_write_done(buffer, &c);
}

t_orvo_err orvo_buffer_set_numchannels_preserve(t_object* x, t_buffer_obj* buffer, long new_channels,
                                                e_orvo_channel_convert_modes mode) {
    resample_copy c;
    t_orvo_err err = resample_copy_out(x, buffer, &c);
    if (err) return err;
    if (new_channels < 0) new_channels = 0;
    orvo_buffer_set_numchannels(x, buffer, new_channels);
    float* out = resample_lock_for_write(x, buffer, &c, c.frames, new_channels);
    if (!out) return ORVO_ERR_CANT_WRITE;
    long frames = c.frames;
    long channels = buffer_getchannelcount(buffer);
    for (long i = 0; c.channels > 0 && i < channels; i++) {
        long from = resample_source_channel(i, c.channels, mode);
        if (from < 0) continue;
        for (long f = 0; f < frames; f++) out[f * channels + i] = c.samples[f * c.channels + from];
    }
    return resample_write_done(buffer, &c);
}

t_orvo_err orvo_buffer_convert_numchannels(t_object* x, t_buffer_obj* buffer, long new_channels,
                                           e_orvo_channel_convert_modes mode) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    long channels = buffer_getchannelcount(buffer);
    if (new_channels == channels) return ORVO_ERR_NONE;
    if (mode == ORVO_CHANNEL_CONVERT_PAN)
        orvo_buffer_pan1d(x, buffer, buffer, new_channels, 0.5, ORVO_PAN_MODE_LINEAR, ORVO_PAN_LAW_COSINE, 1,
                          new_channels < channels);
    else
        orvo_buffer_set_numchannels_preserve(x, buffer, new_channels, mode);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_convert_format(t_object* x, t_buffer_obj* model, t_buffer_obj* buffer,
                                      e_orvo_channel_convert_modes mode) {
    if (orvo_buffers_check({model, buffer})) {
        object_error(x, "No buffer given");
        return ORVO_ERR_NO_BUFFER;
    }
    double model_sr = buffer_getsamplerate(model);
    double sr = buffer_getsamplerate(buffer);
    if (!(model_sr == sr)) orvo_buffer_convert_sr(x, buffer, model_sr);
    long model_channels = buffer_getchannelcount(model);
    if (model_channels != buffer_getchannelcount(buffer))
        orvo_buffer_convert_numchannels(x, buffer, model_channels, mode);
    return ORVO_ERR_NONE;
}
