// Channels, levels, gains and list conversions of buffer~ contents.
#include "buffers/orvo.channels.h"

#include "foundation/llll_append.h"
#include "foundation/llll_commons_ext.h"
#include "buffers/orvo.conversions.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

const char* const CHANNELS_CANT_READ = "Can't read from buffer";
const char* const CHANNELS_CANT_WRITE = "Can't write to buffer";

// The buffer's samples under its lock, or null once the failure is posted.
float* channels_lock_or_complain(t_object* x, t_buffer_obj* buffer) {
    // On success the caller holds the lock and must release it on every way out.
    float* s = buffer_locksamples(buffer);
    if (!s) object_error(x, CHANNELS_CANT_READ);
    return s;
}

long channels_max(long a, long b) {
    return a > b ? a : b;
}

// Where one output channel of an extraction, pack or lace comes from.
struct channels_route {
    long source;   // index of the source
    long channel;  // its channel; one it lacks leaves the output channel as the resize gave it
};

// Opens every source for an operation writing dest. A source that can't be
// read is posted and leaves its channels unwritten, with the result -6; a
// null source is skipped. When a copy can't be had nothing stays open and
// the result is -1, since writing would lose that source's sound.
t_orvo_err channels_open_sources(t_object* x, t_buffer_obj* const* sources, long n, t_buffer_obj* dest,
                                 t_orvo_source* views) {
    t_orvo_err result = ORVO_ERR_NONE;
    for (long i = 0; i < n; i++) {
        // Passing dest along lets the view account for a source that is also the destination,
        // which is about to be resized.
        t_orvo_err err = orvo_source_lock(sources[i], &dest, 1, &views[i]);
        if (err == ORVO_ERR_GENERIC) {
            // Only the views before i were opened.
            orvo_sources_close(views, i);
            return err;
        }
        if (err == ORVO_ERR_CANT_READ) {
            object_error(x, CHANNELS_CANT_READ);
            // The first failure is kept, and the loop goes on so that the readable sources still
            // reach dest.
            if (!result) result = err;
        }
    }
    return result;
}

// Gives dest frames frames and one channel per route, and fills each channel
// from its route over the frames its source has. The sources are read before
// dest is resized, so dest may be any of them.
t_orvo_err channels_write_routes(t_object* x, const t_orvo_source* views, const channels_route* routes, long nroutes,
                                 t_buffer_obj* dest, long frames) {
    // Resizing comes before the lock, since the sample pointer has to belong to the new size.
    orvo_buffer_set_size_and_numchannels(x, dest, frames, nroutes);
    float* out = buffer_locksamples(dest);
    if (!out) {
        // Worded as the channel copy words a failed second lock.
        object_error(x, CHANNELS_CANT_READ);
        return ORVO_ERR_CANT_READ;
    }
    // The loops below index by frames and nroutes, so the buffer's real size is checked against
    // them before anything is written.
    t_orvo_err err = orvo_buffer_check_write_size(x, dest, frames, nroutes);
    if (err) return err;
    for (long k = 0; k < nroutes; k++) {
        const t_orvo_source& v = views[routes[k].source];
        long c = routes[k].channel;
        // Unreadable and null sources have no samples; their routes are passed over and the other
        // channels still get written.
        if (!v.samples || c < 0 || c >= v.channels) continue;
        long count = v.frames < frames ? v.frames : frames;
        // Samples are interleaved, so a frame takes nroutes places in dest but v.channels in the
        // source. With 3 routes, frame 2 of route 1 lands at 2 * 3 + 1 = 7.
        for (long f = 0; f < count; f++) out[f * nroutes + k] = v.samples[f * v.channels + c];
    }
    buffer_setdirty(dest);
    buffer_unlocksamples(dest);
    return ORVO_ERR_NONE;
}

// Opens the sources, writes the routes into dest and closes them; the result
// is the first failure.
t_orvo_err channels_route_into(t_object* x, t_buffer_obj* const* sources, long nsources, const channels_route* routes,
                               long nroutes, t_buffer_obj* dest, long frames) {
    t_orvo_source* views = orvo_sources_new(nsources);
    if (!views) return ORVO_ERR_GENERIC;
    // An unreadable source doesn't stop the writing; only a missing copy does, because dest would
    // then be resized over sound that was not saved.
    t_orvo_err result = channels_open_sources(x, sources, nsources, dest, views);
    if (result != ORVO_ERR_GENERIC) {
        t_orvo_err err = channels_write_routes(x, views, routes, nroutes, dest, frames);
        // A read failure posted earlier outranks a later write failure.
        if (err && !result) result = err;
    }
    orvo_sources_free(views, nsources);
    return result;
}

// Room for n routes; null when they can't be had (n too large included).
channels_route* channels_routes_new(long n) {
    const long size = static_cast<long>(sizeof(channels_route));
    // Dividing the limit, not multiplying n, keeps the test itself from overflowing.
    if (n > LONG_MAX / size) return nullptr;
    // Asking for at least one entry leaves null with one meaning here, that the memory was not to
    // be had.
    return static_cast<channels_route*>(sysmem_newptr((n > 0 ? n : 1) * size));
}

// Minimum and maximum over all samples; the lock and empty rules of the
// level measurements.
t_orvo_err channels_scan(t_object* x, t_buffer_obj* buffer, double* min, double* max, double* rms) {
    *min = *max = *rms = 0;
    // The results were zeroed before this check, so callers may pass on their values after any
    // failure.
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return ORVO_ERR_CANT_READ;
    long n = buffer_getframecount(buffer) * buffer_getchannelcount(buffer);
    // No frames or no channels: there is no first sample to start from and nothing to divide by.
    if (buffer_getframecount(buffer) == 0 || n <= 0) {
        buffer_unlocksamples(buffer);
        return ORVO_ERR_EMPTY_BUFFER;
    }
    // Starting from the first sample, not from 0, gives the true minimum of a buffer that is
    // positive throughout. For samples 1 and 7 the results are 1, 7 and sqrt(50 / 2) = 5, taken
    // over all channels together.
    double lo = s[0], hi = s[0], squares = 0;
    for (long i = 0; i < n; i++) {
        if (s[i] < lo) lo = s[i];
        if (s[i] > hi) hi = s[i];
        // Each square is rounded to single precision, while the sum runs in double so that long
        // buffers lose little.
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
        // The first lock is already held and has to be given back before leaving.
        buffer_unlocksamples(buffer);
        object_error(x, CHANNELS_CANT_WRITE);
        return ORVO_ERR_CANT_WRITE;
    }
    long frames = buffer_getframecount(buffer), channels = buffer_getchannelcount(buffer);
    long oframes = buffer_getframecount(other), ochannels = buffer_getchannelcount(other);
    for (long i = 0; i < frames; i++) {
        float* frame = s + i * channels;
        // Past the end of other, its samples count as 0: a product becomes silent and a sum stays
        // as it was. The same holds when other has no channels.
        if (i >= oframes || ochannels < 1) {
            if (multiply)
                for (long j = 0; j < channels; j++) frame[j] = 0;
            continue;
        }
        for (long j = 0; j < channels; j++) {
            // Channels that other lacks use its last one. A mono other applies to all channels,
            // and a stereo one gives channels 0, 1, 1, 1 to a buffer of four.
            float v = o[i * ochannels + (j < ochannels - 1 ? j : ochannels - 1)];
            frame[j] = multiply ? frame[j] * v : frame[j] + v;
        }
    }
    buffer_unlocksamples(other);
    buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}

// Copies one channel, counted from 0, out of the interleaved samples and returns the number of
// frames, or -1 on failure. A target whose pointer is null gets a new array that becomes the
// caller's to free; an array already there must have room for all the frames, since its size can't
// be checked here.
long channels_to_array(t_object* x, t_buffer_obj* buffer, long channel, float** floats, double** doubles) {
    if (orvo_buffers_check({buffer})) return -1;
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return -1;
    long frames = buffer_getframecount(buffer), channels = buffer_getchannelcount(buffer);
    if (channel < 0 || channel >= channels) {
        buffer_unlocksamples(buffer);
        return -1;
    }
    // At least one value is allocated, so an empty buffer yields a valid array and the result 0,
    // not a failure.
    if (floats && !*floats)
        *floats = static_cast<float*>(sysmem_newptrclear((frames > 0 ? frames : 1) * static_cast<long>(sizeof(float))));
    if (doubles && !*doubles)
        *doubles =
            static_cast<double*>(sysmem_newptrclear((frames > 0 ? frames : 1) * static_cast<long>(sizeof(double))));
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

// Copies sample by sample without resizing or converting anything: only the frames both buffers
// have are touched, and dest's other channels stay as they are.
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
    // The strides differ, sc for reading and dc for writing. A channel out of range on either side
    // copies nothing, and the result is still ORVO_ERR_NONE.
    if (source_channel >= 0 && source_channel < sc && dest_channel >= 0 && dest_channel < dc)
        for (long i = 0; i < frames; i++) out[i * dc + dest_channel] = in[i * sc + source_channel];
    buffer_unlocksamples(dest);
    buffer_unlocksamples(source);
    return ORVO_ERR_NONE;
}

// Leaves the buffer with no frames and num_channels channels, and sets its sr to 44100 whatever it
// was before.
t_orvo_err orvo_buffer_setempty(t_object* x, t_buffer_obj* buffer, long num_channels) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    orvo_buffer_set_size_and_numchannels(x, buffer, 0, num_channels);
    orvo_buffer_set_sr(x, buffer, 44100);
    return ORVO_ERR_NONE;
}

// Output channel i takes source channel channels[i], counted from 0, so channels can be reordered
// or repeated: {1, 0, 1} on a stereo source gives three channels. A negative count is treated as
// 0.
t_orvo_err orvo_buffer_extractchannels(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, long num_channels,
                                       const long* channels) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    if (num_channels < 0) num_channels = 0;
    channels_route* routes = channels_routes_new(num_channels);
    if (!routes) return ORVO_ERR_GENERIC;
    for (long i = 0; i < num_channels; i++) routes[i] = {0, channels[i]};
    // The frame count is read here, before dest is resized, which matters when source and dest are
    // the same buffer.
    t_orvo_err err = channels_route_into(x, &source, 1, routes, num_channels, dest, buffer_getframecount(source));
    sysmem_freeptr(routes);
    return err;
}

t_orvo_err orvo_buffer_extractchannels_from_llll(t_object* x, t_buffer_obj* source, t_buffer_obj* dest,
                                                 t_llll* channels) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    // The expansion below rewrites the list in place, so it works on a clone and the caller's list
    // stays unchanged. A null list counts as empty.
    t_llll* list = channels ? llll_clone(channels) : llll_get();
    llll_develop_ranges_and_parse_negative_indices_inplace(&list, orvo_buffer_get_numchannels(x, source), 1);
    // Taken after the expansion, as ranges can change the number of elements.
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

// Stacks all channels of all sources side by side; dest is as long as the longest source. Sources
// with 2 and 1 channels give the routes {0, 0}, {0, 1}, {1, 0}.
t_orvo_err orvo_buffer_pack(t_object* x, long num_sources, t_buffer_obj** sources, t_buffer_obj* dest) {
    if (t_orvo_err err = orvo_buffers_check({dest})) return err;
    // With no sources, dest becomes an empty buffer of one channel.
    if (num_sources <= 0) return orvo_buffer_setempty(x, dest, 1);
    if (t_orvo_err err = orvo_buffer_array_check(num_sources, sources)) return err;
    long frames = 0, channels = 0;
    for (long i = 0; i < num_sources; i++) {
        frames = channels_max(frames, buffer_getframecount(sources[i]));
        channels += buffer_getchannelcount(sources[i]);
    }
    // The routes are settled while the sources still have their own sizes, because dest may be one
    // of them and is resized later.
    channels_route* routes = channels_routes_new(channels);
    if (!routes) return ORVO_ERR_GENERIC;
    long k = 0;
    for (long i = 0; i < num_sources; i++)
        for (long c = 0; c < buffer_getchannelcount(sources[i]); c++) routes[k++] = {i, c};
    t_orvo_err err = channels_route_into(x, sources, num_sources, routes, channels, dest, frames);
    sysmem_freeptr(routes);
    return err;
}

t_orvo_err orvo_buffer_pack_from_llll(t_object* x, t_llll* sources, t_buffer_obj* dest) {
    long n = sources ? static_cast<long>(sources->size) : 0;
    auto* array =
        static_cast<t_buffer_obj**>(sysmem_newptr((n > 0 ? n : 1) * static_cast<long>(sizeof(t_buffer_obj*))));
    if (!array) return ORVO_ERR_GENERIC;
    long i = 0;
    // The array borrows the objects in the list; only the array itself is freed afterwards.
    for (t_llllelem* e = n ? sources->head : nullptr; e; e = e->next)
        array[i++] = static_cast<t_buffer_obj*>(hatom_getobj(&e->value));
    t_orvo_err err = orvo_buffer_pack(x, n, array, dest);
    sysmem_freeptr(array);
    return err;
}

// Alternates the channels of the two sources, starting with first, and lasts as long as the longer
// one.
t_orvo_err orvo_buffer_lace(t_object* x, t_buffer_obj* first, t_buffer_obj* second, t_buffer_obj* dest) {
    if (t_orvo_err err = orvo_buffers_check({first, second, dest})) return err;
    long a = buffer_getchannelcount(first);
    long b = buffer_getchannelcount(second);
    long frames = channels_max(buffer_getframecount(first), buffer_getframecount(second));
    channels_route* routes = channels_routes_new(a + b);
    if (!routes) return ORVO_ERR_GENERIC;
    long next_a = 0, next_b = 0;
    for (long k = 0; k < a + b; k++) {
        // Even places go to first and odd ones to second until one runs out; the rest comes from
        // the other. With 3 and 1 channels the order is first 0, second 0, first 1, first 2.
        bool from_first = next_b >= b || (next_a < a && k % 2 == 0);
        routes[k] = from_first ? channels_route{0, next_a++} : channels_route{1, next_b++};
    }
    t_buffer_obj* sources[2] = {first, second};
    t_orvo_err err = channels_route_into(x, sources, 2, routes, a + b, dest, frames);
    sysmem_freeptr(routes);
    return err;
}

t_orvo_err orvo_buffer_get_minmax(t_object* x, t_buffer_obj* buffer, double* min, double* max) {
    // Left unset here, since channels_scan zeroes them before it can fail. Either output pointer
    // may be null.
    double lo, hi, rms;
    t_orvo_err err = channels_scan(x, buffer, &lo, &hi, &rms);
    if (min) *min = lo;
    if (max) *max = hi;
    return err;
}

t_orvo_err orvo_buffer_get_maxabs(t_object* x, t_buffer_obj* buffer, double* maxabs) {
    double lo, hi, rms;
    t_orvo_err err = channels_scan(x, buffer, &lo, &hi, &rms);
    // The sample furthest from 0 is one of the two extremes: with -0.9 and 0.5 the result is 0.9.
    if (maxabs) *maxabs = std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi);
    return err;
}

t_orvo_err orvo_buffer_get_rms(t_object* x, t_buffer_obj* buffer, double* rms) {
    double lo, hi, value;
    t_orvo_err err = channels_scan(x, buffer, &lo, &hi, &value);
    // Only this measurement posts a message for an empty buffer; the other two just return the
    // code.
    if (err == ORVO_ERR_EMPTY_BUFFER) object_error(x, "Empty buffer");
    if (rms) *rms = value;
    return err;
}

// Scales all samples into dest, or in place when both are the same buffer. The source is opened
// before dest changes, and its view stays open until the last sample is written.
t_orvo_err orvo_buffer_gain(t_object* x, t_buffer_obj* source, t_buffer_obj* dest, double gain, char db) {
    if (t_orvo_err err = orvo_buffers_check({source, dest})) return err;
    t_orvo_source in;
    t_orvo_err err = orvo_source_open(x, source, dest, &in);
    if (err) return err;
    // Converted once, so the loop below multiplies by a plain linear factor in both cases.
    if (db) gain = orvo_db_to_linear(gain);
    // In place, the buffer already has the right format and length.
    if (source != dest) {
        orvo_buffer_copy_format(x, source, dest);
        orvo_buffer_set_size(x, dest, in.frames);
    }
    float* out = nullptr;
    err = orvo_buffer_lock_for_write(x, dest, in.frames, in.channels, &out);
    if (!err) {
        long n = in.frames * in.channels;
        // Both sides share the same channel count, so one flat index covers all frames. The
        // product is formed in double, and values beyond full scale are not clipped.
        for (long i = 0; i < n; i++) out[i] = static_cast<float>(in.samples[i] * gain);
        buffer_setdirty(dest);
        buffer_unlocksamples(dest);
    }
    // The source is closed whether or not dest could be locked.
    orvo_source_close(&in);
    return err;
}

t_orvo_err orvo_buffer_multiply_inplace(t_object* x, t_buffer_obj* buffer, t_buffer_obj* factor) {
    return channels_combine(x, buffer, factor, true);
}

t_orvo_err orvo_buffer_sum_inplace(t_object* x, t_buffer_obj* buffer, t_buffer_obj* added) {
    return channels_combine(x, buffer, added, false);
}

// Returns one sublist per channel, so interleaved stereo samples 1 2 3 4 become ((1 3) (2 4)). The
// result is a list even on failure, then an empty one.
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

// Takes one sublist per channel. With resize the buffer is fitted to the list; without it the
// buffer keeps its size, and surplus channels or values are dropped.
t_orvo_err orvo_buffer_from_llll(t_object* x, t_buffer_obj* buffer, t_llll* channels, char resize) {
    if (t_orvo_err err = orvo_buffers_check({buffer})) return err;
    long wanted_frames = 0, wanted_channels = channels ? channels->size : 0;
    if (resize) {
        // The longest sublist sets the length. An element that is no list adds no frames but still
        // counts as a channel: ((1 2 3) 5 (4)) asks for 3 frames and 3 channels.
        for (t_llllelem* e = channels ? channels->head : nullptr; e; e = e->next)
            if (hatom_gettype(&e->value) == H_LLLL)
                wanted_frames = channels_max(wanted_frames, hatom_getllll(&e->value)->size);
        orvo_buffer_set_size_and_numchannels(x, buffer, wanted_frames, wanted_channels);
    }
    float* s = channels_lock_or_complain(x, buffer);
    if (!s) return ORVO_ERR_CANT_READ;
    if (resize) {
        t_orvo_err err = orvo_buffer_check_write_size(x, buffer, wanted_frames, wanted_channels);
        if (err) return err;
    }
    // Read back from the buffer, because without resize the wanted sizes say nothing about it.
    long frames = buffer_getframecount(buffer), nchannels = buffer_getchannelcount(buffer);
    // Clearing everything first makes short sublists end in silence and leaves channels without a
    // sublist silent.
    std::memset(s, 0, static_cast<size_t>(frames * nchannels) * sizeof(float));
    long c = 0;
    for (t_llllelem* e = channels ? channels->head : nullptr; e && c < nchannels; e = e->next, c++) {
        // The loop still advances c, so a non-list element leaves its own channel silent and later
        // sublists keep their places.
        if (hatom_gettype(&e->value) != H_LLLL) continue;
        long f = 0;
        for (t_llllelem* v = hatom_getllll(&e->value)->head; v && f < frames; v = v->next, f++)
            s[f * nchannels + c] = static_cast<float>(hatom_getdouble(&v->value));
    }
    buffer_setdirty(buffer);
    buffer_unlocksamples(buffer);
    return ORVO_ERR_NONE;
}
