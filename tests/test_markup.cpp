// Markup reader: splitting, tags and attributes, pre mode, tabs, entities, code pages, limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "skin/mk.h"
#include "support.h"

namespace {

struct Doc {
    MarkupDocument *d = nullptr;
    explicit Doc(const std::string &bytes) {
        d = mk_new_document("memory");
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(mk_read_memory(d, bytes.data(), bytes.size()), 1);
    }
    ~Doc() { mk_free_document(d); }
    std::vector<MarkupElement *> all() const {
        std::vector<MarkupElement *> v;
        for (MarkupElement *e = d->first; e; e = e->next) v.push_back(e);
        return v;
    }
};

// Compact picture of a document: T:word, P:line, <NAME a=v b>, </NAME>.
std::string show(const Doc &doc) {
    std::string s;
    for (MarkupElement *e : doc.all()) {
        if (!s.empty()) s += '|';
        if (e->kind == MK_KIND_TEXT) {
            s += e->subkind == MK_SUB_PRE ? "P:" : "T:";
            s += e->text;
        } else {
            s += e->subkind == MK_SUB_CLOSE ? "</" : "<";
            s += e->text;
            for (MarkupAttribute *a = e->first_attribute; a; a = a->next) {
                s += " [";
                s += a->name;
                if (a->value) {
                    s += "=";
                    s += a->value;
                }
                s += "]";
            }
            s += ">";
        }
    }
    return s;
}

struct Case {
    const char *input;
    const char *expected;
};

} // namespace

TEST(Markup, ButtonTagWithAttributes) {
    Doc doc("<button file=a.bmp x=10>");
    auto els = doc.all();
    ASSERT_EQ(els.size(), 1u);
    MarkupElement *e = els[0];
    EXPECT_EQ(e->kind, MK_KIND_TAG);
    EXPECT_EQ(e->subkind, MK_SUB_OPEN);
    EXPECT_STREQ(e->text, "BUTTON");
    ASSERT_NE(e->first_attribute, nullptr);
    EXPECT_STREQ(e->first_attribute->name, "FILE");
    EXPECT_STREQ(e->first_attribute->value, "a.bmp");
    MarkupAttribute *x = e->first_attribute->next;
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->name, "X");
    EXPECT_STREQ(x->value, "10");
    EXPECT_EQ(x->next, nullptr);
    EXPECT_EQ(e->last_attribute, x);
    EXPECT_EQ(mk_find_attribute(e, "X"), x);
    EXPECT_EQ(mk_find_attribute(e, "x"), nullptr);
    EXPECT_EQ(doc.d->last, e);
}

TEST(Markup, Table) {
    const Case cases[] = {
        // words between tags, no empty elements from runs of spaces and line breaks
        {"hello  big\r\n\r\n world", "T:hello|T:big|T:world"},
        {"a<b>c</b>d", "T:a|<B>|T:c|</B>|T:d"},
        // spaces after '<' skipped, spaces before '>' dropped from the last value
        {"  <   img src=x.bmp   >", "<IMG [SRC=x.bmp]>"},
        // quotes kept; a space inside quotes does not split
        {"<t a=\"1 2\" b=\"Q\">", "<T [A=\"1 2\"] [B=\"Q\"]>"},
        // attribute without '=' takes everything up to the next '=' as its name
        {"<t flag x=1>", "<T [FLAG X=1]>"},
        {"<t flag>", "<T [FLAG]>"},
        // two spaces: the second attribute's name starts with a space
        {"<t a=1  b=2>", "<T [A=1] [ B=2]>"},
        // closing tag: no slash, capitals
        {"</Button>", "</BUTTON>"},
        // '!' tags keep everything as the name
        {"<!-- x=1 y -->", "<!-- X=1 Y -->"},
        // '>' outside a tag is text; a '>' in a quoted value ends the tag
        {"a>b", "T:a>b"},
        {"<t v=\"a>b\">", "<T [V=\"a]>|T:b\">"},
        // a '<' inside a tag belongs to it
        {"<a <b>", "<A [<B]>"},
        // values keep case, names are capitalised (ASCII only)
        {"<sKin Name=MiXed>", "<SKIN [NAME=MiXed]>"},
        // unterminated tag and comment at the end of the file still become tags
        {"x <button file=a", "T:x|<BUTTON [FILE=a]>"},
        {"x <!-- open comment", "T:x|<!-- OPEN COMMENT>"},
        // '=' inside quotes is not the separator
        {"<t \"a=b\"=c>", "<T [\"A=B\"=c]>"},
        // an empty file and a file of white space give nothing
        {"", ""},
        {" \r\n\t ", ""},
        // byte 255 is an ordinary character, not the end of the file
        {"a\xff" "b c", "T:a\xff" "b|T:c"},
        // the empty tag "<>" after a word keeps the tag flag, so the rest is one tag token
        {"a<> b c", "T:a|< B [C]>"},
    };
    for (const Case &c : cases) {
        Doc doc(c.input);
        EXPECT_EQ(show(doc), c.expected) << "input: " << c.input;
    }
}

TEST(Markup, PreformattedLines) {
    const Case cases[] = {
        {"<pre>a  b</pre>", "<PRE>|P:a  b|</PRE>"},
        // each CR and LF ends a line: CR LF gives an empty element between lines
        {"<pre>x\r\ny</pre>", "<PRE>|P:x|P:|P:y|</PRE>"},
        {"<pre>x\n\ny\n</pre>after", "<PRE>|P:x|P:|P:y|P:|</PRE>|T:after"},
        // tab at column 3 is 5 spaces; at column 0 it is 8; at 8 it is 8
        {"<pre>\nabc\tz</pre>", "<PRE>|P:|P:abc     z|</PRE>"},
        {"<pre>\n\tz\n12345678\tq</pre>", "<PRE>|P:|P:        z|P:12345678        q|</PRE>"},
        // only exactly "pre"/"PRE" switch; the closing "/PRE" too
        {"<Pre>a  b", "<PRE>|T:a|T:b"},
        {"<PRE>a  b</PRE>c  d", "<PRE>|P:a  b|</PRE>|T:c|T:d"},
        // tags inside pre keep working
        {"<pre><b x=1>t t</pre>", "<PRE>|P:|<B [X=1]>|P:t t|</PRE>"},
    };
    for (const Case &c : cases) {
        Doc doc(c.input);
        EXPECT_EQ(show(doc), c.expected) << "input: " << c.input;
    }
}

TEST(Markup, TabColumnsOutsidePre) {
    // the column counts every character of the line, the tag's included: "<pre>ab" puts the
    // tab at column 7
    Doc doc("<pre>ab\tc\r\nd</pre>");
    EXPECT_EQ(show(doc), "<PRE>|P:ab c|P:|P:d|</PRE>");
    // only the line feed resets the column, a lone CR does not
    Doc doc2("<pre>\r\t.\r\n\t.</pre>");
    EXPECT_EQ(show(doc2), "<PRE>|P:|P:  .|P:|P:        .|</PRE>");
    // outside pre the column still runs, so a tab there changes a later pre line's padding
    Doc doc3("a\tb<pre>\tc</pre>");
    EXPECT_EQ(show(doc3), "T:a|T:b|<PRE>|P:  c|</PRE>");
}

TEST(Markup, Entities) {
    const Case cases[] = {
        {"&lt;", "T:<"},
        {"&gt;&amp;&quot;", "T:>&\""},
        {"a&nbsp;b", "T:a b"},
        // unknown entity stays and decoding continues after it
        {"&foo;&lt;", "T:&foo;<"},
        {"&x&lt;", "T:&x<"},
        // replacement output is never looked at again
        {"&amp;lt;", "T:&lt;"},
        // no ';' at all
        {"a&b", "T:a&b"},
        {"&lt", "T:&lt"},
        // not decoded in tags or attribute values
        {"<t&lt; v=&lt;>", "<T&LT; [V=&lt;]>"},
        // decoded in preformatted text
        {"<pre>&lt;&gt;</pre>", "<PRE>|P:<>|</PRE>"},
    };
    for (const Case &c : cases) {
        Doc doc(c.input);
        EXPECT_EQ(show(doc), c.expected) << "input: " << c.input;
    }
}

TEST(Markup, CodePages) {
    struct CpCase {
        std::string in;
        std::string out;
    };
    const CpCase cases[] = {
        // five 88s: CP852 chosen, 88 (l-stroke) becomes B3
        {"\x88\x88\x88\x88\x88", "\xB3\xB3\xB3\xB3\xB3"},
        // nothing from the table: unchanged
        {"abc\x81\xFE", "abc\x81\xFE"},
        // CP852 and Mazovia tie (88 is CP852 only, 92 Mazovia only): CP852 wins,
        // 88 -> B3, and 92 (not a CP852 letter) stays
        {"\x88\x92", "\xB3\x92"},
        // Mazovia larger (3 against CP852's 1): 92 -> B3, 86 -> B9, 91 -> EA
        {"\x92\x86\x91", "\xB3\xB9\xEA"},
        // Windows-1250 chosen: nothing is translated
        {"\xB9\xE6\xEA\x88", "\xB9\xE6\xEA\x88"},
    };
    for (const CpCase &c : cases) {
        Doc doc(c.in);
        auto els = doc.all();
        ASSERT_EQ(els.size(), 1u);
        EXPECT_EQ(std::string(els[0]->text), c.out);
    }
    // translation applies to tags and values as well
    Doc doc("<t v=\x88>");
    ASSERT_NE(doc.d->first, nullptr);
    ASSERT_NE(doc.d->first->first_attribute, nullptr);
    EXPECT_STREQ(doc.d->first->first_attribute->value, "\xB3");
}

TEST(Markup, LongTokensAreCut) {
    std::string word(3000, 'w');
    std::string tag = "<" + std::string(2000, 'k') + " a=1>";
    Doc doc(word + " " + tag + " end");
    auto els = doc.all();
    ASSERT_EQ(els.size(), 3u);
    EXPECT_EQ(std::string(els[0]->text), std::string(MK_MAX_TOKEN, 'w'));
    EXPECT_EQ(els[1]->kind, MK_KIND_TAG);
    EXPECT_EQ(std::string(els[1]->text), std::string(MK_MAX_TOKEN, 'K'));
    EXPECT_EQ(els[1]->first_attribute, nullptr);
    EXPECT_STREQ(els[2]->text, "end");
    // exactly 1023 is kept whole
    Doc exact(std::string(1023, 'z'));
    ASSERT_NE(exact.d->first, nullptr);
    EXPECT_EQ(std::strlen(exact.d->first->text), 1023u);
}

TEST(Markup, ReadsFileAndMissingFile) {
    std::string dir = test_temp_dir("markup");
    std::string path = dir + "/screen.sdl";
    {
        std::ofstream f(path, std::ios::binary);
        f << "<screen w=800>\r\n  word\t<pre>\r\n a\tb\r\n</pre>\x88";
    }
    MarkupDocument *doc = mk_new_document(path.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->file_name, path.c_str());
    EXPECT_NE(doc->file_name, path.c_str());
    ASSERT_EQ(mk_read_document(doc), 1);
    std::string s;
    for (MarkupElement *e = doc->first; e; e = e->next) s += std::string(e->text) + "|";
    EXPECT_EQ(s, "SCREEN|word|PRE||| a      b|||PRE|\xB3|");
    mk_free_document(doc);

    MarkupDocument *missing = mk_new_document((dir + "/nothing.sdl").c_str());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(mk_read_document(missing), 0);
    EXPECT_EQ(missing->first, nullptr);
    EXPECT_EQ(missing->last, nullptr);
    mk_free_document(missing);
}

TEST(Markup, RereadResetsState) {
    // a read that ends inside pre mode and a tag does not leak into the next one
    Doc a("<pre>x <t y");
    Doc b("p  q");
    EXPECT_EQ(show(b), "T:p|T:q");
    // code page is detected afresh
    Doc c("\x88");
    Doc d("\xB9\x88\x88\xE6\xEA");
    EXPECT_EQ(std::string(d.d->first->text), "\xB9\x88\x88\xE6\xEA");
}

TEST(Markup, NewElementAndAttribute) {
    MarkupDocument *doc = mk_new_document("x");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->first, nullptr);
    MarkupElement *e1 = mk_new_element(doc);
    MarkupElement *e2 = mk_new_element(doc);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(doc->first, e1);
    EXPECT_EQ(doc->last, e2);
    EXPECT_EQ(e1->next, e2);
    EXPECT_STREQ(e1->text, "");
    EXPECT_EQ(e1->kind, 0);
    EXPECT_EQ(e1->subkind, 0);
    EXPECT_EQ(e1->user_data, 0u);
    MarkupAttribute *a1 = mk_new_attribute(doc, e1);
    MarkupAttribute *a2 = mk_new_attribute(doc, e1);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->name, nullptr);
    EXPECT_EQ(a1->value, nullptr);
    EXPECT_EQ(e1->first_attribute, a1);
    EXPECT_EQ(e1->last_attribute, a2);
    EXPECT_EQ(a1->next, a2);
    EXPECT_EQ(mk_new_attribute(doc, nullptr), nullptr);
    EXPECT_EQ(mk_new_element(nullptr), nullptr);
    // a read appends after what is there and leaves earlier elements alone
    e1->text[0] = 0;
    ASSERT_EQ(mk_read_memory(doc, "w", 1), 1);
    EXPECT_EQ(e2->next, doc->last);
    EXPECT_STREQ(doc->last->text, "w");
    mk_free_document(doc);
}

TEST(Markup, FindSubstring) {
    struct S {
        const char *h, *n;
        int32_t pos;
    };
    const S cases[] = {
        {"song.wav", ".wav", 4},  {"song.xi", ".wav", -1}, {"a", "abc", -1},
        {"aab", "ab", 1},         {"abababc", "ababc", 2}, {"aaab", "aab", 1},
        {"x.wav.wav", ".wav", 1}, {"abc", "", 0},          {"", "", 0},
        {"abc", "abc", 0},        {"abc", "c", 2},         {"abd", "abc", -1},
    };
    for (const S &c : cases) EXPECT_EQ(mk_find_substring(c.h, c.n), c.pos) << c.h << " / " << c.n;
    EXPECT_EQ(mk_find_substring(nullptr, "a"), -1);
    EXPECT_EQ(mk_find_substring("a", nullptr), -1);
}

TEST(Markup, FreeReleasesEverything) {
    int64_t before = mem_not_freed_bytes();
    {
        Doc doc("<a x=1 y=2> t t <pre>q\r\n</pre>");
    }
    EXPECT_EQ(mem_not_freed_bytes(), before);
}
