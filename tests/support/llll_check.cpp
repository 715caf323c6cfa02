// Whole-tree checks, text form and builder for list tests. All walks are
// iterative, so that trees of any depth can be checked.
#include "llll_check.h"

#include <cctype>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Checks nested lists link by link, writes them as text, builds them from text and runs a function
// on a thread with a chosen stack size. The check and the text writer keep their pending levels in
// a vector, and the builder climbs back through owner links, so nesting uses no call stack here.
// text_of joins the two walks: it checks first, and writes the text only if no fault was found.
struct check_frame {
    const t_llll* list;
    const t_llllelem* elem;  // the element being visited
    const t_llllelem* prev;  // the element visited before it
    // Elements finished so far, which is also the zero-based position of the one being visited.
    long long count;
    // Greatest depth among the sublists finished so far; it stays 0 in a flat list, whose own
    // depth is then 1.
    int32_t deepest;
};

// Gives the path to the current element as positions counted from 1: [2 1] is the first element of
// the sublist in second place. For a fault found at the end of a list, the last number is one past
// its last element.
std::string address_of(const std::vector<check_frame>& stack) {
    std::string s = "[";
    for (size_t i = 0; i < stack.size(); i++) {
        if (i) s += ' ';
        s += std::to_string(stack[i].count + 1);
    }
    return s + "]";
}

std::string value_text(const t_hatom* h) {
    char buf[64];
    switch (h->type) {
        case H_LONG: return std::to_string(h->h_w.w_long);
        case H_RAT: return std::to_string(h->h_w.w_rat.r_num) + "/" + std::to_string(h->h_w.w_rat.r_den);
        case H_DOUBLE: {
            snprintf(buf, sizeof buf, "%.15g", h->h_w.w_double);
            std::string s = buf;
            // A text without a point, exponent, inf or nan would look like an integer, so 2.0
            // becomes "2." while 1e+20 stays as it is.
            if (s.find_first_of(".eni") == std::string::npos) s += ".";
            return s;
        }
        case H_SYM: return h->h_w.w_sym ? h->h_w.w_sym->s_name : "<null symbol>";
        case H_NULL: return "null";
        case H_NOTHING: return "nothing";
        case H_OBJ: return "obj";
        case H_FUNC: return "func";
        case H_PITCH: {
            t_pitch p = h->h_w.w_pitch;
            p.toTextBuf(buf, sizeof buf, true, false, false);
            return buf;
        }
        default: return "type" + std::to_string(h->type);
    }
}

}  // namespace

// Returns the first fault found, or an empty string when the tree is consistent; a null list
// counts as consistent.
std::string support_llll_check(const t_llll* ll) {
    if (!ll) return "";
    std::vector<check_frame> stack;
    stack.push_back({ll, ll->head, nullptr, 0, 0});
    if (ll->head && ll->head->prev) return "head has a previous element";
    while (!stack.empty()) {
        // This reference dies when the stack grows or shrinks, which is why both the push and the
        // pop below end with continue.
        check_frame& f = stack.back();
        // No element left: the list is complete, and its tail, size and depth can be compared with
        // what was counted.
        if (!f.elem) {
            if (f.list->tail != f.prev) return "tail is not the last element at " + address_of(stack);
            if (f.count != (long long)f.list->size)
                return "size " + std::to_string(f.list->size) + " but " + std::to_string(f.count) + " elements at " +
                       address_of(stack);
            // A list is one deeper than its deepest sublist: in [1 [2]] the inner list has depth 1
            // and the outer 2.
            if (f.list->depth != f.deepest + 1)
                return "depth " + std::to_string(f.list->depth) + " but computed " + std::to_string(f.deepest + 1) +
                       " at " + address_of(stack);
            // Copied before the pop, which destroys the frame f refers to.
            int32_t depth = f.list->depth;
            stack.pop_back();
            if (stack.empty()) break;
            check_frame& up = stack.back();
            if (depth > up.deepest) up.deepest = depth;
            // The parent stayed on the element holding the sublist during the descent, and steps
            // past it only now.
            up.prev = up.elem;
            up.elem = up.elem->next;
            up.count++;
            continue;
        }
        const t_llllelem* e = f.elem;
        if (e->parent != f.list) return "wrong parent at " + address_of(stack);
        if (e->prev != f.prev) return "wrong previous element at " + address_of(stack);
        // Stops a chain that runs on past its size. With size 2, a third element still passes and
        // is reported by the size comparison if the chain ends there; a fourth stops here.
        if (f.count >= (long long)f.list->size + 1) return "more elements than size at " + address_of(stack);
        if (e->value.type == H_LLLL) {
            const t_llll* sub = e->value.h_w.w_llll;
            if (!sub) return "null sublist at " + address_of(stack);
            if (sub->owner != e) return "sublist's owner is not its element at " + address_of(stack);
            if (sub->head && sub->head->prev) return "head has a previous element at " + address_of(stack);
            stack.push_back({sub, sub->head, nullptr, 0, 0});
            continue;
        }
        f.prev = e;
        f.elem = e->next;
        f.count++;
    }
    return "";
}

// Writes nested brackets with single spaces, as in [1 [2] 3]. Sublist pointers must not be null,
// as they are followed without a test.
std::string support_llll_text(const t_llll* ll) {
    if (!ll) return "<null>";
    std::string s = "[";
    std::vector<const t_llllelem*> stack;
    const t_llllelem* e = ll->head;
    bool first = true;
    while (true) {
        while (e) {
            if (!first) s += ' ';
            first = false;
            if (e->value.type == H_LLLL) {
                s += '[';
                // Saves where to resume after the sublist. A null is saved too when the sublist
                // comes last, and then the outer list simply closes.
                stack.push_back(e->next);
                e = e->value.h_w.w_llll->head;
                first = true;
                continue;
            }
            s += value_text(&e->value);
            e = e->next;
        }
        s += ']';
        if (stack.empty()) break;
        e = stack.back();
        stack.pop_back();
        // A sublist has just been closed, so whatever follows it needs a space.
        first = false;
    }
    return s;
}

// Consumes the list: it is freed whether or not a fault was found. The check runs first because
// the text walk trusts the links.
std::string text_of(t_llll* ll) {
    std::string fault = support_llll_check(ll);
    std::string text = fault.empty() ? support_llll_text(ll) : "fault: " + fault;
    llll_free(ll);
    return text;
}

// Unlike text_of, this leaves the list to the caller and frees only the text buffer. Trailing
// spaces are removed so that expected texts need not include them.
std::string system_text_of(t_llll* ll) {
    char* buf = nullptr;
    llll_to_text_buf(ll, &buf, 0, 6, 0, 0, 0, nullptr);
    std::string s = buf ? buf : "";
    sysmem_freeptr(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Returns a new list the caller must free, or null when the text does not open with a bracket,
// leaves one unclosed or has anything but spaces after the last.
t_llll* support_llll_build(const char* text) {
    const char* p = text;
    while (isspace((unsigned char)*p)) p++;
    if (*p != '[') return nullptr;
    p++;
    t_llll* root = llll_get();
    t_llll* cur = root;
    while (*p) {
        if (isspace((unsigned char)*p)) {
            p++;
            continue;
        }
        if (*p == '[') {
            t_llll* sub = llll_get();
            // Attached while still empty, so the closing bracket can find the way back up through
            // its owner.
            llll_appendllll(cur, sub, 0, LLLL_SELF_PARENT);
            cur = sub;
            p++;
            continue;
        }
        if (*p == ']') {
            p++;
            if (cur == root) {
                while (isspace((unsigned char)*p)) p++;
                if (*p) break;
                return root;
            }
            // The owner is the element holding this list, and that element's parent is the
            // enclosing list.
            cur = cur->owner->parent;
            continue;
        }
        const char* start = p;
        while (*p && !isspace((unsigned char)*p) && *p != '[' && *p != ']') p++;
        std::string word(start, p);
        char* end = nullptr;
        long long n = strtoll(word.c_str(), &end, 10);
        // Integers are tried first, then fractions, then decimals: 12 is a long, 3/4 a rational,
        // and 3/x falls back to a symbol.
        if (*end == 0 && !word.empty()) {
            llll_appendlong(cur, n, 0, LLLL_SELF_PARENT);
        } else if (*end == '/' && end[1]) {
            char* end2 = nullptr;
            long long d = strtoll(end + 1, &end2, 10);
            if (*end2 == 0) {
                llll_appendrat_from_elems(cur, n, d, 0, LLLL_SELF_PARENT);
                continue;
            }
            llll_appendsym(cur, gensym(word.c_str()), 0, LLLL_SELF_PARENT);
        } else if (word == "null") {
            t_llllelem* e = llllelem_get();
            e->value.type = H_NULL;
            llll_append(cur, e, LLLL_SELF_PARENT);
        } else {
            double x = strtod(word.c_str(), &end);
            // strtod also accepts words such as inf and nan; testing the first character keeps
            // those as symbols.
            if (*end == 0 && (isdigit((unsigned char)word[0]) || word[0] == '-' || word[0] == '.'))
                llll_appenddouble(cur, x, 0, LLLL_SELF_PARENT);
            else
                llll_appendsym(cur, gensym(word.c_str()), 0, LLLL_SELF_PARENT);
        }
    }
    // Reached on an unclosed bracket or on trailing text; the sublists made so far already hang
    // from root.
    llll_free(root);
    return nullptr;
}

// Builds from the inside out, so the numbers count up from 0 at the outermost list: 2 levels give
// [0 [1 []]], and 0 gives an empty list.
t_llll* support_llll_deep(int levels) {
    t_llll* ll = llll_get();
    for (int i = levels - 1; i >= 0; i--) {
        t_llll* outer = llll_get();
        llll_appendlong(outer, i);
        llll_appendllll(outer, ll);
        ll = outer;
    }
    return ll;
}

namespace {

// Carries a function returning nothing through pthread_create, which wants one returning a
// pointer.
struct small_stack_call {
    void (*fn)(void*);
    void* data;
};

void* small_stack_entry(void* p) {
    small_stack_call* call = static_cast<small_stack_call*>(p);
    call->fn(call->data);
    return nullptr;
}

}  // namespace

void support_run_on_small_stack(void (*fn)(void*), void* data, size_t bytes) {
    small_stack_call call = {fn, data};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // Run on the caller's stack instead, fn would prove nothing about depth.
    if (pthread_create(&thread, &attr, small_stack_entry, &call) != 0) {
        std::fprintf(stderr, "cannot start a thread with a %zu-byte stack\n", bytes);
        std::abort();
    }
    // The thread reads call from this stack frame, so the function must not return before the
    // thread has ended.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}
