// The text reader's heap mode and start conditions on a parser object kept
// across texts, and the start condition of the atom scanner.
#include "fixture.h"
#include "llll_check.h"

#include "forms/llll_commons.h"
#include "parsers/parser.h"
#include "parsers/strparser/strparser.h"
#include "parsers/symparser/symparser.h"

#include <string>

namespace {

// Reads one text with the parser into a new list; null when the depth does
// not come back to 1.
template <class P>
support_llll_ptr read_with(P& p, const char* text) {
    t_llll* ll = llll_get();
    t_llll* current = ll;
    t_llll_stack* stack = llll_stack_new();
    long depth = 1;
    p.parse(text, &current, stack, &depth);
    llll_stack_destroy(stack);
    if (depth != 1) {
        llll_free(ll);
        return nullptr;
    }
    EXPECT_EQ(support_llll_check(ll), "") << text;
    return support_llll_ptr(ll);
}

template <class P>
std::string text_read_with(P& p, const char* text) {
    support_llll_ptr ll = read_with(p, text);
    return ll ? support_llll_text(ll.get()) : "<unbalanced>";
}

}  // namespace

TEST(ParserModes, TextReaderKeepsItsModeAndOptionsAcrossTexts) {
    t_strParser p(0, 0);
    EXPECT_EQ(p.isBig(), 0);
    EXPECT_EQ(p.getStartCondition(), 0);
    const char* text = "C5 [1/2 null] x";
    EXPECT_EQ(text_read_with(p, text), "[C5 [1/2] x]");  // null adds nothing
    p.setStartCondition(PARSER_NO_PITCHES | PARSER_NO_RATIONALS);
    EXPECT_EQ(p.getStartCondition(), PARSER_NO_PITCHES | PARSER_NO_RATIONALS);
    std::string plain = text_read_with(p, text);
    // the pitch and the rational are symbols now
    support_llll_ptr words = read_with(p, text);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(hatom_gettype(&words->head->value), H_SYM);
    EXPECT_EQ(hatom_gettype(&hatom_getllll(&words->head->next->value)->head->value), H_SYM);

    // heap mode reads the same texts the same way, options included
    p.makeBig();
    EXPECT_EQ(p.isBig(), 1);
    EXPECT_EQ(text_read_with(p, text), plain);
    p.setStartCondition(0);
    EXPECT_EQ(text_read_with(p, text), "[C5 [1/2] x]");  // null adds nothing
    EXPECT_EQ(text_read_with(p, "a ] b"), "<unbalanced>");
    EXPECT_EQ(text_read_with(p, "[a [b]] c"), "[[a [b]] c]");

    // a parser built big from the start
    t_strParser q(1, PARSER_NO_NULLNIL);
    EXPECT_EQ(q.isBig(), 1);
    EXPECT_EQ(q.getStartCondition(), PARSER_NO_NULLNIL);
    t_llll* viaq = llll_from_text_buf("null 1", 1, PARSER_NO_NULLNIL);
    ASSERT_NE(viaq, nullptr);
    EXPECT_EQ(hatom_gettype(&viaq->head->value), H_SYM);
    llll_free(viaq);
}

TEST(ParserModes, AtomScannerReportsItsOptions) {
    for (long long sc : {0LL, (long long)PARSER_NO_PITCHES, (long long)(PARSER_NO_RATIONALS | PARSER_NO_BACKTICK)}) {
        t_symParser p(sc);
        EXPECT_EQ(p.getStartCondition(), sc);
        p.reset();
        EXPECT_EQ(p.getStartCondition(), sc);  // a reset keeps the options
    }
    t_symParser plain(0), words(PARSER_NO_PITCHES);
    support_llll_ptr pitch = read_with(plain, "D4"), word = read_with(words, "D4");
    ASSERT_NE(pitch, nullptr);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(hatom_gettype(&pitch->head->value), H_PITCH);
    EXPECT_EQ(hatom_gettype(&word->head->value), H_SYM);
}
