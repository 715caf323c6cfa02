// Typed descriptions and strict comparison of lists, walked with explicit
// stacks so that deep lists need no recursion.
#include "list_describe.h"

#include <cstring>
#include <vector>

namespace {

// Renders a list as one line of typed text, and checks the stored size, depth and back links of
// nested lists against their elements. describe walks the elements and hands each value that is
// not a list to describe_value, whose suffixes and quotes keep 1, 1d and '1' apart.
// depths_consistent works from the innermost lists outwards, since the depth of a list is checked
// from the depths stored in its sublists. Neither changes the list.
std::string describe_value(const t_hatom* h) {
    char text[128];
    switch (h->type) {
        case H_NULL: return "null";
        case H_LONG: snprintf(text, sizeof(text), "%lld", h->h_w.w_long); return text;
        case H_DOUBLE: snprintf(text, sizeof(text), "%.17gd", h->h_w.w_double); return text;
        case H_RAT: snprintf(text, sizeof(text), "%lld/%lldr", h->h_w.w_rat.r_num, h->h_w.w_rat.r_den); return text;
        case H_SYM: return "'" + std::string(h->h_w.w_sym->s_name) + "'";
        case H_PITCH: {
            const t_pitch& p = h->h_w.w_pitch;
            snprintf(text, sizeof(text), "p(%d,%d/%d,%d)", p.p_degree, p.p_alter.r_num, p.p_alter.r_den, p.p_octave);
            return text;
        }
        case H_OBJ: return "obj";
        case H_FUNC: return "func";
        default: snprintf(text, sizeof(text), "type%u", h->type); return text;
    }
}

}  // namespace

std::string describe(const t_llll* ll) {
    if (!ll) return "NULL";
    std::string out;
    std::vector<const t_llllelem*> stack;
    const t_llllelem* e = ll->head;
    while (true) {
        while (e) {
            // No blank at the start or right after an opening bracket. A symbol that ends in '['
            // is no exception, as its text closes with a quote.
            if (!out.empty() && out.back() != '[') out += ' ';
            if (e->value.type == H_LLLL) {
                out += '[';
                // Pushed even when null, so that every open sublist has one entry and gets its ']'
                // below.
                stack.push_back(e->next);
                e = e->value.h_w.w_llll->head;
            } else {
                out += describe_value(&e->value);
                e = e->next;
            }
        }
        if (stack.empty()) break;
        out += ']';
        e = stack.back();
        stack.pop_back();
    }
    return out;
}

bool depths_consistent(const t_llll* ll) {
    // Post-order by a stack of (list, visited) pairs.
    std::vector<std::pair<const t_llll*, bool>> stack{{ll, false}};
    while (!stack.empty()) {
        auto [l, visited] = stack.back();
        stack.pop_back();
        if (!visited) {
            // Goes under its sublists on the stack, so it comes up again only after all of them
            // have been checked.
            stack.push_back({l, true});
            for (const t_llllelem* e = l->head; e; e = e->next)
                if (e->value.type == H_LLLL) stack.push_back({e->value.h_w.w_llll, false});
            continue;
        }
        // A flat or empty list has depth 1; each level of nesting inside adds one.
        long size = 0, depth = 1;
        for (const t_llllelem* e = l->head; e; e = e->next) {
            size++;
            if (e->parent != l) return false;
            if (e->value.type == H_LLLL) {
                const t_llll* sub = e->value.h_w.w_llll;
                if (sub->owner != e) return false;
                if (sub->depth + 1 > depth) depth = sub->depth + 1;
            }
        }
        if ((long)l->size != size || l->depth != depth) return false;
    }
    return true;
}
