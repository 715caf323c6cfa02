// Channels, levels, gains and list conversions of buffer~ contents.
#include "orvo.channels.h"

#include "llll_append.h"
#include "llll_commons_ext.h"
#include "orvo.conversions.h"

#include <cmath>
#include <cstring>

namespace {

const char* const CHANNELS_CANT_READ = "Can't read from buffer";
const char* const CHANNELS_CANT_WRITE = "Can't write to buffer";

// The buffer's samples under its lock, or null once the failure is posted.
float* channels_lock_or_complain(t_object* x, t_buffer_obj* buffer) {
    float* s = buffer_locksamples(buffer);
    if (!s) object_error(x, CHANNELS_CANT_READ);
    return s;
}

long channels_max(long a, long b) {
    return a > b ? a : b;
}

// Copies every channel of source into dest from channel first on.
t_orvo_err channels_copy_all(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long first) {
    t_orvo_err result = ORVO_ERR_NONE;
    long n = buffer_getchannelcount(source);
    for (long c = 0; c < n; c++) {
        t_orvo_err err = orvo_buffer_copychannel(x, source, c, dest, first + c);
        if (err && !result) result = err;
    }
    return result;
}

// Minimum and maximum over all samples; the lock and empty rules of the
// level measurements.
t_orvo_err channels_scan(t_object* x, t_buffer_obj* buffer, double* min, double* max, double* rms) {
    *min = *max = *rms = 0;
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return ORVO_ERR_CANT_READ;
    long n = buffer_getframecount(buffer) * buffer_getchannelcount(buffer);
    if (buffer_getframecount(buffer) == 0 || n <= 0) {
        buffer_unlocksamples(buffer);
        return ORVO_ERR_EMPTY_BUFFER;
    }
    double lo = s[0], hi = s[0], squares = 0;
    for (long i = 0; i < n; i++) {
        if (s[i] < lo) lo = s[i];
        if (s[i] > hi) hi = s[i];
        squares += static_cast<float>(s[i] * s[i]);
    }
    buffer_unlocksamples(buffer);
    *min = lo;
    *max = hi;
    *rms = std::sqrt(squares / static_cast<double>(n));
    return ORVO_ERR_NONE;
}

// Adds (or multiplies by) other into buffer frame by frame.
t_orvo_err channels_combine(t_object* x, t_buffer_obj* buffer, t_buffer_obj* other, bool multiply) {
    if (t_orvo_err err = orvo_buffers_check({buffer, other})) return err;
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return ORVO_ERR_CANT_READ;
    float* o = buffer_locksamples(other);
    if (!o) {
        buffer_unlocksamples(buffer);
        object_error(x, CHANNELS_CANT_WRITE);
        return ORVO_ERR_CANT_WRITE;
    }
    long frames = buffer_getframecount(buffer), channels = buffer_getchannelcount(buffer);
    long oframes = buffer_getframecount(other), ochannels = buffer_getchannelcount(other);
    for (long i = 0; i < frames; i++) {
        float* frame = s + i * channels;
        if (i >= oframes || ochannels < 1) {
            if (multiply)
                for (long j = 0; j < channels; j++) frame[j] = 0;
            continue;
        }
        for (long j = 0; j < channels; j++) {
            float v = o[i * ochannels + (j < ochannels - 1 ? j : ochannels - 1)];
            frame[j] = multiply ? frame[j] * v : frame[j] + v;
        }
    }
    buffer_unlocksamples(other);
    buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}

long channels_to_array(t_object* x, t_buffer_obj* buffer, long channel, float** floats, double** doubles) {
    if (orvo_buffers_check({buffer})) return -1;
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return -1;
    long frames = buffer_getframecount(buffer), channels = buffer_getchannelcount(buffer);
    if (channel < 0 || channel >= channels) {
        buffer_unlocksamples(buffer);
        return -1;
    }
    if (floats && !*floats) *floats = static_cast<float*>(sysmem_newptrclear((frames > 0 ? frames : 1) * static_cast<long>(sizeof(float))));
    if (doubles && !*doubles) *doubles = static_cast<double*>(sysmem_newptrclear((frames > 0 ? frames : 1) * static_cast<long>(sizeof(double))));
    if ((floats && !*floats) || (doubles && !*doubles)) {
        buffer_unlocksamples(buffer);
        return -1;
    }
    for (long f = 0; f < frames; f++) {
        float v = s[f * channels + channel];
        if (floats) (*floats)[f] = v;
        if (doubles) (*doubles)[f] = v;
    }
    buffer_unlocksamples(buffer);
    return frames;
}

}  // namespace

t_orvo_err orvo_buffer_copychannel(t_object* x, t_buffer_obj* source, long source_channel, t_buffer_obj* dest,
                                   long dest_channel) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    float* in = channels_lock_or_complain(x, source);
    if (!in) return ORVO_ERR_CANT_READ;
    float* out = buffer_locksamples(dest);
    if (!out) {
        buffer_unlocksamples(source);
        object_error(x, CHANNELS_CANT_READ);
        return ORVO_ERR_CANT_READ;
    }
    long sc = buffer_getchannelcount(source), dc = buffer_getchannelcount(dest);
    long frames = buffer_getframecount(source);
    if (buffer_getframecount(dest) < frames) frames = buffer_getframecount(dest);
    if (source_channel >= 0 && source_channel < sc && dest_channel >= 0 && dest_channel < dc)
        for (long i = 0; i < frames; i++) out[i * dc + dest_channel] = in[i * sc + source_channel];
    buffer_unlocksamples(dest);
    buffer_unlocksamples(source);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_setempty(t_object* x, t_buffer_obj* buffer, long num_channels) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    orvo_buffer_set_size_and_numchannels(x, buffer, 0, num_channels);
    orvo_buffer_set_sr(x, buffer, 44100);
    return ORVO_ERR_NONE;
}

t_orvo_err orvo_buffer_extractchannels(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_channels,
                                       const long* channels) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    if (source == dest) {
        // Resizing the buffer would lose the channels still to be read.
        object_error(x, "Source and destination must differ");
        return ORVO_ERR_GENERIC;
    }
    orvo_buffer_set_size_and_numchannels(x, dest, orvo_buffer_get_size_samps(x, source), num_channels);
    t_orvo_err result = ORVO_ERR_NONE;
    for (long i = 0; i < num_channels; i++) {
        t_orvo_err err = orvo_buffer_copychannel(x, source, channels[i], dest, i);
        if (err) result = err;
    }
    return result;
}

t_orvo_err orvo_buffer_extractchannels_from_llll(t_object* x, t_buffer_obj* source, t_buffer_obj* dest,
                                                 t_llll* channels) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    t_llll* list = channels ? llll_clone(channels) : llll_get();
    llll_develop_ranges_and_parse_negative_indices_inplace(&list, orvo_buffer_get_numchannels(x, source), 1);
    long n = list->size;
    auto* numbers = static_cast<long*>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(long))));
    t_orvo_err err = ORVO_ERR_GENERIC;
    if (numbers) {
        long i = 0;
        for (t_llllelem* e = list->head; e; e = e->next) numbers[i++] = hatom_getlong(&e->value);
        err = orvo_buffer_extractchannels(x, source, dest, n, numbers);
        sysmem_freeptr(numbers);
    }
    llll_free(list);
    return err;
}

t_orvo_err orvo_buffer_pack(t_object* x, long num_sources, t_buffer_obj** sources, t_buffer_obj* dest) {
    if (t_orvo_err err = orvo_buffers_check({dest})) return err;
    if (num_sources <= 0) return orvo_buffer_setempty(x, dest, 1);
    if (t_orvo_err err = orvo_buffer_array_check(num_sources, sources)) return err;
    long frames = 0, channels = 0;
    for (long i = 0; i < num_sources; i++) {
        frames = channels_max(frames, buffer_getframecount(sources[i]));
        channels += buffer_getchannelcount(sources[i]);
    }
    orvo_buffer_set_size_and_numchannels(x, dest, frames, channels);
    t_orvo_err result = ORVO_ERR_NONE;
    long first = 0;
    for (long i = 0; i < num_sources; i++) {
        t_orvo_err err = channels_copy_all(x, sources[i], dest, first);
        if (err && !result) result = err;
        first += buffer_getchannelcount(sources[i]);
    }
    return result;
}

t_orvo_err orvo_buffer_pack_from_llll(t_object* x, t_llll* sources, t_buffer_obj* dest) {
    long n = sources ? static_cast<long>(sources->size) : 0;
    auto* array = static_cast<t_buffer_obj**>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(t_buffer_obj*))));
    if (!array) return ORVO_ERR_GENERIC;
    long i = 0;
    for (t_llllelem* e = n ? sources->head : nullptr; e; e = e->next)
        array[i++] = static_cast<t_buffer_obj*>(hatom_getobj(&e->value));
    t_orvo_err err = orvo_buffer_pack(x, n, array, dest);
    sysmem_freeptr(array);
    return err;
}

t_orvo_err orvo_buffer_lace(t_object* x, t_buffer_obj* first, t_buffer_obj* second, t_buffer_obj* dest) {
    if (t_orvo_err err = orvo_buffers_check({first, second, dest})) return err;
    long a = buffer_getchannelcount(first);
    long b = buffer_getchannelcount(second);
    long frames = channels_max(buffer_getframecount(first), buffer_getframecount(second));
    orvo_buffer_set_size_and_numchannels(x, dest, frames, a + b);
    t_orvo_err result = ORVO_ERR_NONE;
    long next_a = 0, next_b = 0;
    for (long k = 0; k < a + b; k++) {
        bool from_first = next_b >= b || (next_a < a && k % 2 == 0);
        t_orvo_err err = from_first ? orvo_buffer_copychannel(x, first, next_a++, dest, k)
                                    : orvo_buffer_copychannel(x, second, next_b++, dest, k);
        if (err && !result) result = err;
    }
    return result;
}

t_orvo_err orvo_buffer_get_minmax(t_object* x, t_buffer_obj* buffer, double* min, double* max) {
    double lo, hi, rms;
    t_orvo_err err = channels_scan(x, buffer, &lo, &hi, &rms);
    if (min) *min = lo;
    if (max) *max = hi;
    return err;
}

t_orvo_err orvo_buffer_get_maxabs(t_object* x, t_buffer_obj* buffer, double* maxabs) {
    double lo, hi, rms;
    t_orvo_err err = channels_scan(x, buffer, &lo, &hi, &rms);
    if (maxabs) *maxabs = std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi);
    return err;
}

t_orvo_err orvo_buffer_get_rms(t_object* x, t_buffer_obj* buffer, double* rms) {
    double lo, hi, value;
    t_orvo_err err = channels_scan(x, buffer, &lo, &hi, &value);
    if (err == ORVO_ERR_EMPTY_BUFFER) object_error(x, "Empty buffer");
    if (rms) *rms = value;
    return err;
}

t_orvo_err orvo_buffer_gain(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double gain, char db) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    float* in = channels_lock_or_complain(x, source);
    if (!in) return ORVO_ERR_CANT_READ;
    if (db) gain = orvo_db_to_linear(gain);
    long frames = buffer_getframecount(source), channels = buffer_getchannelcount(source);
    long n = frames * channels;
    float* copy = nullptr;
    if (source == dest) {
        copy = static_cast<float*>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(float))));
        if (copy && n > 0) std::memcpy(copy, in, static_cast<size_t>(n) * sizeof(float));
        buffer_unlocksamples(source);
        if (!copy) return ORVO_ERR_GENERIC;
        in = copy;
    } else {
        orvo_buffer_copy_format(x, source, dest);
        orvo_buffer_set_size(x, dest, frames);
    }
    float* out = buffer_locksamples(dest);
    t_orvo_err err = ORVO_ERR_NONE;
    if (!out) {
        object_error(x, CHANNELS_CANT_WRITE);
        err = ORVO_ERR_CANT_WRITE;
    } else {
        for (long i = 0; i < n; i++) out[i] = static_cast<float>(in[i] * gain);
        buffer_setdirty(dest);
        buffer_unlocksamples(dest);
    }
    if (copy)
        sysmem_freeptr(copy);
    else
        buffer_unlocksamples(source);
    return err;
}

t_orvo_err orvo_buffer_multiply_inplace(t_object* x, t_buffer_obj* buffer, t_buffer_obj* factor) {
    return channels_combine(x, buffer, factor, true);
}

t_orvo_err orvo_buffer_sum_inplace(t_object* x, t_buffer_obj* buffer, t_buffer_obj* added) {
    return channels_combine(x, buffer, added, false);
}

t_llll* orvo_buffer_to_llll(t_object* x, t_buffer_obj* buffer) {
    t_llll* ll = llll_get();
    if (orvo_buffers_check({buffer})) return ll;
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return ll;
    long frames = buffer_getframecount(buffer), channels = buffer_getchannelcount(buffer);
    for (long c = 0; c < channels; c++) {
        t_llll* channel = llll_get();
        for (long f = 0; f < frames; f++) llll_appenddouble(channel, s[f * channels + c]);
        llll_appendllll(ll, channel);
    }
    buffer_unlocksamples(buffer);
    return ll;
}

long orvo_buffer_channel_to_array(t_object* x, t_buffer_obj* buffer, long channel, float** array) {
    return channels_to_array(x, buffer, channel, array, nullptr);
}

long orvo_buffer_channel_to_double_array(t_object* x, t_buffer_obj* buffer, long channel, double** array) {
    return channels_to_array(x, buffer, channel, nullptr, array);
}

t_orvo_err orvo_buffer_from_llll(t_object* x, t_buffer_obj* buffer, t_llll* channels, char resize) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    if (resize) {
        long frames = 0;
        for (t_llllelem* e = channels ? channels->head : nullptr; e; e = e->next)
            if (hatom_gettype(&e->value) == H_LLLL)
                frames = channels_max(frames, hatom_getllll(&e->value)->size);
        orvo_buffer_set_size_and_numchannels(x, buffer, frames, channels ? channels->size : 0);
    }
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return ORVO_ERR_CANT_READ;
    long frames = buffer_getframecount(buffer), nchannels = buffer_getchannelcount(buffer);
    std::memset(s, 0, static_cast<size_t>(frames * nchannels) * sizeof(float));
    long c = 0;
    for (t_llllelem* e = channels ? channels->head : nullptr; e && c < nchannels; e = e->next, c++) {
        if (hatom_gettype(&e->value) != H_LLLL) continue;
        long f = 0;
        for (t_llllelem* v = hatom_getllll(&e->value)->head; v && f < frames; v = v->next, f++)
            s[f * nchannels + c] = static_cast<float>(hatom_getdouble(&v->value));
    }
    buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}
