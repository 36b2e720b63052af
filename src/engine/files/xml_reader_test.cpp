/*
 * Runs the reader and the attribute helpers on small documents and checks the exact order and
 * content of what comes out. A recording handler turns each delivered event into one line of text,
 * so a test compares a list of strings where it would otherwise have to keep element records that
 * end with the call. Most tests build a fresh reader over a string in memory; the last one goes
 * through real files in a scratch folder. The failure note and the choice of expat library outlive
 * a single reader, so tests that touch them clear or restore them themselves.
 */
#include "engine/files/xml_reader.h"

#include "engine/core/failure_note.h"
#include "engine/files/expat_dynamic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records every event as a line: "+name a=v ..." on start, "-name [text]" on end.
class CRecorder : public CXMLElementHandler {
public:
    // The tag goes in front of every line, which tells two recorders apart when one document is
    // split between them.
    explicit CRecorder(const char* tag = "") : m_Tag(tag) {}
    void BeginElement(CXMLReader*, TXMLElement* e) override {
        std::string line = m_Tag + "+" + e->name;
        for (uint32_t i = 0; i < e->attributeCount; ++i)
            line += std::string(" ") + e->attributes[i].name + "=" + e->attributes[i].value;
        // The line is stored before the hook runs, so a hook that redirects the reader leaves this
        // start event on the recorder that received it.
        events.push_back(line);
        if (onBegin) onBegin(e);
    }
    void EndElement(CXMLReader*, TXMLElement* e) override {
        // The text has no terminator, so the string is built from pointer and length.
        events.push_back(m_Tag + "-" + e->name + " [" + std::string(e->text, e->textLength) + "]");
    }
    std::vector<std::string> events;
    // Optional hook run inside the start event, the moment at which a loader may redirect or stop
    // delivery.
    std::function<void(TXMLElement*)> onBegin;

private:
    std::string m_Tag;
};

// Each call makes its own reader because a reader takes only one document. The reader is gone on
// return, so a test that needs the place of an error reads the failure note.
ErrName Parse(CXMLElementHandler* h, const std::string& doc, size_t chunk = 2048) {
    CXMLReader reader(h);
    return reader.ParseBuffer(doc.data(), doc.size(), chunk);
}

} // namespace

TEST(CXMLReader, OneElementGivesOneStartAndOneEnd) {
    CRecorder r;
    // Starts at -1 so that the 0 expected below also proves that the hook ran.
    int attrs = -1;
    r.onBegin = [&](TXMLElement* e) { attrs = static_cast<int>(e->attributeCount); };
    EXPECT_EQ(Parse(&r, "<root/>"), nullptr);
    EXPECT_EQ(r.events, (std::vector<std::string>{"+root", "-root []"}));
    EXPECT_EQ(attrs, 0);
}

TEST(CXMLReader, TextIsCollectedPerElementAndAttributesInOrder) {
    CRecorder r;
    // Chunks of 3 bytes cut through tags, the `&amp;` reference and the CDATA marker. The text of
    // `a` must still join up around its children: "one", "two", "&", "<x>" and "three", without
    // "inner".
    EXPECT_EQ(Parse(&r, "<a z=\"1\" b='2'>one<b>inner</b>two&amp;<![CDATA[<x>]]><c/>three</a>", 3), nullptr);
    EXPECT_EQ(r.events, (std::vector<std::string>{"+a z=1 b=2", "+b", "-b [inner]", "+c", "-c []",
                                                  "-a [onetwo&<x>three]"}));
}

TEST(CXMLReader, DeliversWindows1252) {
    CRecorder r;
    // U+00E9, U+20AC (0x80 in Windows-1252), U+0152 (0x8C), U+4E2D (none), U+0081 (a C1 control: none).
    EXPECT_EQ(Parse(&r, "<a n=\"\xC3\xA9\xE2\x82\xAC\">\xC5\x92\xE4\xB8\xAD&#x81;</a>"), nullptr);
    // The two unmappable characters each become one "?". U+0081 must not slip through as byte 0x81
    // merely because its number fits in a byte.
    EXPECT_EQ(r.events, (std::vector<std::string>{"+a n=\xE9\x80", "-a [\x8C??]"}));
}

TEST(CXMLReader, DocumentLargerThanOneChunkAndExactMultiples) {
    for (size_t total : {size_t{2048}, size_t{4096}, size_t{10000}}) {
        // Stops with 4 to 7 bytes left, so the subtraction below cannot wrap. For 2048 the
        // elements end at 2043, one blank follows and "</r>" fills the last 4 bytes. 2048 and 4096
        // end exactly on a chunk boundary, while 10000 leaves a last piece of 1808 bytes.
        std::string doc = "<r>";
        while (doc.size() + 8 <= total) doc += "<e/>";
        doc += std::string(total - 4 - doc.size(), ' ') + "</r>";
        ASSERT_EQ(doc.size(), total);
        CRecorder r;
        EXPECT_EQ(Parse(&r, doc), nullptr) << total;
        EXPECT_EQ(r.events.back().substr(0, 3), "-r ") << total;
    }
    // Long text grows the text buffer past several steps and still arrives whole.
    std::string text(9000, 'x');
    CRecorder r;
    EXPECT_EQ(Parse(&r, "<r><k>" + text + "</k>" + text + "</r>"), nullptr);
    // Both elements hold the same 9000 bytes, so text of `k` left behind at its end would show up
    // as a longer text for `r`.
    EXPECT_EQ(r.events[2], "-k [" + text + "]");
    EXPECT_EQ(r.events[3], "-r [" + text + "]");
}

TEST(CXMLReader, SetHandlerInsideBeginElementTakesTheSubtree) {
    CRecorder outer("o"), inner("i");
    CXMLReader reader(&outer);
    outer.onBegin = [&](TXMLElement* e) {
        // The start of `sub` has already gone to `outer`, but its end goes to `inner`. `next`
        // returns to `outer` because it inherits from `root`, whose target was not changed.
        if (!std::strcmp(e->name, "sub")) reader.SetHandler(&inner);
    };
    std::string doc = "<root><sub><x/></sub><next/></root>";
    EXPECT_EQ(reader.ParseBuffer(doc.data(), doc.size()), nullptr);
    EXPECT_EQ(outer.events, (std::vector<std::string>{"o+root", "o+sub", "o+next", "o-next []", "o-root []"}));
    EXPECT_EQ(inner.events, (std::vector<std::string>{"i+x", "i-x []", "i-sub []"}));
}

TEST(CXMLReader, CallbackTargetAndParentLinks) {
    // Static, since a lambda converts to a plain function pointer only when it captures nothing.
    // It is cleared because it would keep its lines if the test ran again in the same process.
    static std::vector<std::string> seen;
    seen.clear();
    XMLCallback cb = [](CXMLReader*, TXMLElement* e, int start) -> ErrName {
        seen.push_back(std::string(start ? "+" : "-") + e->name + "<" + (e->parent ? e->parent->name : ""));
        return ERR_UNKNOWN;  // ignored by the reader
    };
    std::unique_ptr<CXMLReader> reader(CXMLReader::CreateWithCallback(cb));
    std::string doc = "<a><b/></a>";
    EXPECT_EQ(reader->ParseBuffer(doc.data(), doc.size()), nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"+a<", "+b<a", "-b<a", "-a<"}));
}

TEST(CXMLReader, ARefusedDocumentIsNotedWithItsLineAndReason) {
    ClearFailureNote();
    CRecorder r;
    EXPECT_EQ(Parse(&r, "<a>\n <b>&#;</b>\n</a>"), ERR_EXPAT_INVALID_TOKEN);
    // `rfind` with position 0 tests for a prefix. The column number is left open and only the line
    // is pinned.
    EXPECT_EQ(FailureNote().rfind("line 2, column ", 0), 0u) << FailureNote();
    EXPECT_NE(FailureNote().find(": not well-formed (invalid token)"), std::string::npos) << FailureNote();
}

// expat is opened on the first parse. Without its library a reader refuses every document with
// one note that names the library, and readers made once it is back parse again.
TEST(CXMLReader, AMissingParserLibraryIsOneNotedFailure) {
    EXPECT_TRUE(expat_dynamic::Loaded());
    EXPECT_EQ(expat_dynamic::LoadError(), "");
    // From here until the reset below, readers cannot parse. The checks in between are EXPECT and
    // not ASSERT, so a failing one does not leave the test before the library is restored.
    expat_dynamic::UseLibraryForTest("libzr-no-such-expat.so.1");
    EXPECT_FALSE(expat_dynamic::Loaded());
    ClearFailureNote();
    CRecorder missing;
    EXPECT_EQ(Parse(&missing, "<a/>"), ERR_FILENOTFOUND);
    EXPECT_EQ(FailureNote().rfind("the XML library libzr-no-such-expat.so.1 could not be loaded (", 0), 0u)
        << FailureNote();
    EXPECT_TRUE(missing.events.empty());
    expat_dynamic::UseLibraryForTest(nullptr);
    CRecorder r;
    EXPECT_EQ(Parse(&r, "<a/>"), nullptr);
    EXPECT_EQ(r.events.size(), 2u);
}

TEST(CXMLReader, ExpatErrorsMapToTheirNames) {
    struct Case { const char* doc; ErrName err; };
    // Each document is the shortest trigger for one error. "\xC3" is the first byte of a two-byte
    // UTF-8 character, the UTF-16 case declares an encoding its 8-bit bytes contradict, and `<b>`
    // opened inside an entity may not be closed outside it. A document that ends with elements
    // still open gives the same error as an empty one.
    const Case cases[] = {
        {"<a></a><", ERR_EXPAT_UNCLOSED_TOKEN},
        {"", ERR_EXPAT_NO_ELEMENTS},
        {"<!DOCTYPE a [ x ]><a/>", ERR_EXPAT_SYNTAX},
        {"<a>&#;</a>", ERR_EXPAT_INVALID_TOKEN},
        {"<a", ERR_EXPAT_UNCLOSED_TOKEN},
        {"<a>\xC3", ERR_EXPAT_PARTIAL_CHAR},
        {"<a></b>", ERR_EXPAT_TAG_MISMATCH},
        {"<a x='1' x='2'/>", ERR_EXPAT_DUPLICATE_ATTRIBUTE},
        {"<a/><b/>", ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT},
        {"<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><a/>", ERR_EXPAT_PARAM_ENTITY_REF},
        {"<a>&nope;</a>", ERR_EXPAT_UNDEFINED_ENTITY},
        {"<!DOCTYPE a [<!ENTITY x '&y;'><!ENTITY y '&x;'>]><a>&x;</a>", ERR_EXPAT_RECURSIVE_ENTITY_REF},
        {"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>", ERR_EXPAT_ASYNC_ENTITY},
        {"<a>&#0;</a>", ERR_EXPAT_BAD_CHAR_REF},
        {"<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY e SYSTEM 'f' NDATA n>]><a>&e;</a>",
         ERR_EXPAT_BINARY_ENTITY_REF},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'f'>]><a x='&e;'/>", ERR_EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF},
        {" <?xml version='1.0'?><a/>", ERR_EXPAT_MISPLACED_XML_PI},
        {"<?xml version='1.0' encoding='no-such'?><a/>", ERR_EXPAT_UNKNOWN_ENCODING},
        {"<?xml version='1.0' encoding='UTF-16'?><a/>", ERR_EXPAT_INCORRECT_ENCODING},
        {"<a><![CDATA[x", ERR_EXPAT_UNCLOSED_CDATA_SECTION},
        {"<a><b>", ERR_EXPAT_NO_ELEMENTS},
    };
    for (const Case& c : cases) {
        CRecorder r;
        ErrName err = Parse(&r, c.doc);
        EXPECT_EQ(err, c.err) << c.doc << " gave " << (err ? err : "success");
    }
    // These codes are checked directly on the mapping, as no document in the table produces them.
    // 43 lies past the last entry, 22, and so gives the generic failure.
    EXPECT_EQ(XMLErrorName(1), ERR_ALLOCFAIL);
    EXPECT_EQ(XMLErrorName(21), ERR_EXPAT_EXTERNAL_ENTITY_HANDLING);
    EXPECT_EQ(XMLErrorName(22), ERR_EXPAT_NOT_STANDALONE);
    EXPECT_EQ(XMLErrorName(0), nullptr);
    EXPECT_EQ(XMLErrorName(43), ERR_UNKNOWN);
}

TEST(CXMLReader, ExternalEntityIsNotLoaded) {
    // The entity names a real file; its content must never show up.
    std::string path = std::string(ZR_SOURCE_DIR) + "/CMakeLists.txt";
    std::string doc = "<!DOCTYPE a [<!ENTITY ext SYSTEM 'file://" + path + "'>]><a>[&ext;]</a>";
    CRecorder r;
    EXPECT_EQ(Parse(&r, doc), nullptr);
    // The outer brackets come from the recorder and the inner pair from the document. Nothing
    // between them means that the reference was skipped and its surroundings kept.
    EXPECT_EQ(r.events.back(), "-a [[]]");
    // An external DTD subset is not fetched either; its parameter entities stay unknown.
    CRecorder r2;
    std::string doc2 = "<!DOCTYPE a SYSTEM 'file://" + path + "'><a>x</a>";
    EXPECT_EQ(Parse(&r2, doc2), nullptr);
    EXPECT_EQ(r2.events.back(), "-a [x]");
}

TEST(CXMLReader, EntityExpansionIsRefused) {
    std::string doc = "<!DOCTYPE a [<!ENTITY a0 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
    for (int i = 1; i < 10; ++i)
        doc += "<!ENTITY a" + std::to_string(i) + " '" + [&] {
            std::string s;
            // Each level names the one below ten times, so `a9` would expand to 10^9 copies of the
            // text of `a0`.
            for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";";
            return s;
        }() + "'>";
    doc += "]><a>&a9;</a>";
    CRecorder r;
    EXPECT_EQ(Parse(&r, doc), ERR_UNKNOWN);  // expat's amplification limit
}

TEST(XMLEscapes, RoundTripAndTable) {
    const char* raw = "say \"hi\"\nC:\\dir & <b>\r";
    std::string esc = EscapeXMLText(raw);
    // An escape is one character after the backslash, so `<b>` becomes `\lb\g` with no separator.
    // The double quote turns into `\'`, which can stand inside a value quoted with `"`.
    EXPECT_EQ(esc, "say \\'hi\\'\\nC:\\\\dir \\a \\lb\\g\\r");
    EXPECT_EQ(UnescapeXMLText(esc.c_str()), raw);
    EXPECT_EQ(UnescapeXMLText("a\\qb"), "ab");
    EXPECT_EQ(UnescapeXMLText("ab\\"), "ab");
    EXPECT_EQ(UnescapeXMLText(""), "");
    // Escaped values survive a real parse: expat never sees the raw specials.
    CRecorder r;
    EXPECT_EQ(Parse(&r, "<a v=\"" + esc + "\"/>"), nullptr);
    // Skips the five characters "+a v=" that the recorder puts before the value. The line feed
    // survives only because it was escaped: an XML parser turns a raw one in an attribute into a
    // space.
    EXPECT_EQ(UnescapeXMLText(r.events[0].substr(5).c_str()), raw);
}

TEST(XMLEscapes, AttrToIntAndTrim) {
    struct Case { const char* text; ErrName err; int32_t value; };
    // The limits are tested on both sides: -2147483648 fits, 2147483648 is one too many, and the
    // twenty nines overflow even 64 bits. A leading blank is refused, so callers must trim first.
    const Case cases[] = {
        {"+7", nullptr, 7}, {"-0", nullptr, 0}, {"123", nullptr, 123}, {"-2147483648", nullptr, INT32_MIN},
        {"12a", ERR_XML_NOT_INT, 0}, {"", ERR_XML_NOT_INT, 0}, {"-", ERR_XML_NOT_INT, 0},
        {" 1", ERR_XML_NOT_INT, 0}, {"2147483648", ERR_XML_NOT_INT, 0}, {"99999999999999999999", ERR_XML_NOT_INT, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(XMLAttrToInt(c.text, &v), c.err) << c.text;
        // The output is compared only on success; its content after an error is not part of the
        // contract.
        if (!c.err) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Writable arrays, because trimming works in place and a string literal must not be modified.
    // The blank between x and y stays.
    char t1[] = " \t\r\n x y \n";
    TrimXMLBlanks(t1);
    EXPECT_STREQ(t1, "x y");
    char t2[] = " \t ";
    TrimXMLBlanks(t2);
    EXPECT_STREQ(t2, "");
}

TEST(XMLEscapes, ReadXMLColor) {
    struct Case { const char* attrs; ErrName err; uint8_t bytes[4]; };
    // The expected bytes are in the order blue, green, red, dummy, so red 255, green 128, blue 0
    // gives {0, 128, 255, 0}, with 0 for a missing dummy. Blanks around a number are accepted.
    // Leaving out blue gives the count error, but writing it as `Blue` gives the byte error.
    const Case cases[] = {
        {"red='255' green='128' blue='0'", nullptr, {0, 128, 255, 0}},
        {"blue=' 3 ' dummy='9' red='1' green='2' other='x'", nullptr, {3, 2, 1, 9}},
        {"red='1' green='2'", ERR_XML_NOT_ENOUGH_ATTR, {}},
        {"red='1' green='2' Blue='3'", ERR_XML_NOT_BYTE, {}},
        {"red='256' green='2' blue='3'", ERR_XML_NOT_BYTE, {}},
        {"red='-1' green='2' blue='3'", ERR_XML_NOT_BYTE, {}},
        {"red='x' green='2' blue='3'", ERR_XML_NOT_BYTE, {}},
    };
    for (const Case& c : cases) {
        CRecorder r;
        CXMLReader reader(&r);
        // A name no case expects, so a hook that never reached the colour element fails the
        // comparison. The 0xAA fill likewise exposes a byte that was not written, such as the
        // default dummy.
        ErrName got = ERR_WHATAMESS;
        uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        r.onBegin = [&](TXMLElement* e) {
            if (!std::strcmp(e->name, "color-code")) got = ReadXMLColor(&reader, e, bytes);
        };
        std::string doc = std::string("<t><color-code ") + c.attrs + "><inner/></color-code><after/></t>";
        // A refused colour does not fail the document: the error goes only to the caller of
        // `ReadXMLColor`.
        EXPECT_EQ(reader.ParseBuffer(doc.data(), doc.size()), nullptr);
        EXPECT_EQ(got, c.err) << c.attrs;
        if (!c.err) {
            EXPECT_EQ(std::memcmp(bytes, c.bytes, 4), 0) << c.attrs;
        }
        // The colour element's children and end event are not delivered; its siblings are.
        EXPECT_EQ(r.events.size(), 5u) << c.attrs;
        EXPECT_EQ(r.events[2], "+after");
    }
}

#include "engine/files/scratch_folder.h"

TEST(CXMLReader, ParsesFilesInChunks) {
    CScratchFolder dir;
    // One full chunk, three full chunks, and two with a rest of 904 bytes, so the end of the file
    // falls both on a chunk boundary and inside a chunk.
    for (size_t total : {size_t{2048}, size_t{6144}, size_t{5000}}) {
        std::string doc = "<r>";
        while (doc.size() + 12 <= total) doc += "<e>t</e>";
        doc += std::string(total - 4 - doc.size(), '\n') + "</r>";
        ASSERT_TRUE(dir.WriteFile("doc.xml", doc));
        CRecorder r;
        CXMLReader reader(&r);
        // The file was written as doc.xml, so this also needs the open to ignore case.
        EXPECT_EQ(reader.ParseFile("DOC.xml", 2048), nullptr) << total;
        EXPECT_EQ(r.events.back().substr(0, 3), "-r ") << total;
    }
    ASSERT_TRUE(dir.WriteFile("cut.xml", "<r><e>"));
    CRecorder r;
    CXMLReader reader(&r);
    EXPECT_EQ(reader.ParseFile("cut.xml"), ERR_EXPAT_NO_ELEMENTS);
    CXMLReader reader2(&r);
    // A failed open returns before any parsing, so `reader2` is not used up. The null arguments
    // below are likewise refused first, which is why they give ERR_BADPARAMS and not the answer
    // for a second parse.
    EXPECT_NE(reader2.ParseFile("missing.xml"), nullptr);
    EXPECT_EQ(reader2.ParseStream(nullptr), ERR_BADPARAMS);
    EXPECT_EQ(reader2.ParseFile(nullptr), ERR_BADPARAMS);
    // One document per reader.
    CXMLReader reader3(&r);
    std::string doc = "<a/>";
    EXPECT_EQ(reader3.ParseBuffer(doc.data(), doc.size()), nullptr);
    EXPECT_EQ(reader3.ParseBuffer(doc.data(), doc.size()), ERR_UNKNOWN);
}
