/*
 * Checks XML reading and writing on in-memory streams and temporary files. The reading tests hand
 * text to parse(), take the root node of the resulting Document and compare what its nodes,
 * attributes and text give, or expect an XmlError with a certain message. The writing tests drive
 * a Writer through a run of calls and compare the finished output. The locale test changes
 * process-wide state and has to put it back.
 */
#include "foundation/ScopeExit.h"
#include "nqxml/Document.h"
#include "nqxml/Writer.h"
#include "support/Files.h"

#include <gmock/gmock.h>

#include <functional>

using namespace nqxml;
using namespace testing;

namespace {

Document parse(const std::string& text)
{
    // The stream dies on return while callers go on to read nodes, so the Document has to take in
    // the whole text in its constructor.
    std::istringstream stream(text);
    return Document(stream);
}

std::string repeat(const std::string& text, int count)
{
    std::string result;
    // A count of zero gives an empty string. A negative count is not allowed, since the loop ends
    // on reaching exactly zero.
    while (count--)
        result += text;
    return result;
}

TEST(XmlNode, WalksAllNodesOrTheElementsOfOneName)
{
    const Document document = parse("<r> <a id='1'><a id='2'/></a><!--c--><A id='3'/><![CDATA[x]]><a id='4'/></r>");
    const Node root = document.getRootNode();

    std::vector<std::string> names;
    // next() moves between siblings, so the nested a2 is not met. The space after the root tag and
    // the CDATA section both come out under the name "text".
    for (Node node = root.firstChild(); node; node = node.next())
        names.push_back(node.getName() + node.getAttributeValue("id"));
    EXPECT_THAT(names, ElementsAre("text", "a1", "comment", "A3", "text", "a4"));

    // Names match by exact case, so "a" gives 1 and 4 but not A3. An empty name takes the child
    // elements, 1, 3 and 4; "text" finds nothing, because text nodes are not elements.
    for (const auto& [name, expected] : {std::pair{"a", "14"}, {"", "134"}, {"text", ""}}) {
        std::string ids;
        for (const Node& child : root.childElements(name))
            ids += getAttribute(child, "id");
        EXPECT_EQ(ids, expected);
    }
}

TEST(XmlNode, SaysWhatIsMissing)
{
    const Document document = parse("<r><a/></r>");
    const Node root = document.getRootNode();
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { root.checkName("markers"); }, "Expected node `markers', got `r'"},
        {[&] { requireChild(root, "kit"); }, "The `r' node must have a `kit' child"},
        {[&] { requireTextChild(root); }, "The `r' node must have inner text"},
        {[&] { getAttribute<int>(root, "id"); }, "`r' node should have a `id' attribute"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_THAT(call, ThrowsMessage<XmlError>(StrEq(message)));
}

TEST(XmlNode, ReadsNumbersTheSameInEveryLocale)
{
    struct DecimalComma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // Under this locale's rules the dot separates thousands, so a stream using them would read
    // 1.250 as 1250. The locale owns the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    const NQ::ScopeExit restore([&] { std::locale::global(previous); });

    const Document document = parse("<r x='1.250' word='two words'> 0.5 m</r>");
    const Node root = document.getRootNode();
    EXPECT_EQ(getAttribute<double>(root, "x"), 1.25);
    // Reading stops at the first character that does not fit, so 1.250 as an int is 1; a text that
    // does not start with a number gives 0.
    EXPECT_EQ(getAttribute<int>(root, "x"), 1);
    EXPECT_EQ(getAttribute<float>(root, "word"), 0);
    EXPECT_EQ(getAttribute(root, "word"), "two words");
    EXPECT_EQ(getText<double>(requireTextChild(root)), 0.5);

    int value = 7;
    EXPECT_FALSE(readAttribute(root, "absent", value));
    EXPECT_EQ(value, 7);
}

TEST(XmlDocument, RefusesWhatIsNotWellFormedSayingWhereAndWhy)
{
    // The last text is well formed but nested 100,000 deep, and must be refused all the same. Its
    // message is compared just as far as the line number.
    const std::pair<std::string, std::string> refusals[] = {
        {"", "Failed to parse XML: line 1: Document is empty"},
        {"<a>", "Failed to parse XML: line 1: Premature end of data in tag a line 1"},
        {"<a/>\n\n<b/>", "Failed to parse XML: line 3: Extra content at the end of the document"},
        {"<a>\n<!-- one -- two -->\n</a>", "Failed to parse XML: line 2: Double hyphen within comment"},
        {repeat("<a>", 100'000) + repeat("</a>", 100'000), "Failed to parse XML: line 1: "},
    };
    for (const auto& [text, message] : refusals)
        EXPECT_THAT([&] { parse(text); }, ThrowsMessage<XmlError>(StartsWith(message))) << text.substr(0, 40);
}

TEST(XmlDocument, ReplacesItsOwnEntitiesWithinReason)
{
    const Document document = parse("<!DOCTYPE r [<!ENTITY a 'x'><!ENTITY b '&a;&amp;&a;'>]><r v='(&b;)'/>");
    EXPECT_EQ(document.getRootNode().getAttributeValue("v"), "(x&x)");

    // Some 1.3 MB of input at most would expand to 100,000 times 100,000, or ten billion,
    // characters. Text and attribute values are tried separately.
    const std::string start = "<!DOCTYPE r [<!ENTITY e '" + repeat("x", 100'000) + "'>]><r>";
    for (const char* use : {"&e;", "<a v='&e;'/>"})
        EXPECT_THROW(parse(start + repeat(use, 100'000) + "</r>"), XmlError) << use;
}

TEST(XmlDocument, LoadsNothingFromOutside)
{
    const test::TemporaryDirectory folder;
    // Both files exist, so an empty result below shows that they were not loaded, rather than not
    // found.
    test::writeFile(folder / "secret.txt", "secret");
    test::writeFile(folder / "outer.dtd", "<!ATTLIST r leak CDATA 'secret'>");
    const std::string url = "file://" + folder.path().string();

    const Document document =
        parse("<!DOCTYPE r SYSTEM '" + url + "/outer.dtd' [<!ENTITY own 'own'>" + "<!ENTITY outer SYSTEM '" + url +
              "/secret.txt'><!ENTITY % rules SYSTEM '" + url + "/outer.dtd'>%rules;]><r>&own;[&outer;]</r>");
    EXPECT_EQ(document.getRootNode().getText(), "own[]");
    EXPECT_EQ(document.getRootNode().getAttributeValue("leak"), "");
}

TEST(XmlWriter, EscapesClosesAndIgnoresMisplacedCalls)
{
    std::ostringstream stream;
    Writer writer(stream);
    writer.endElement();
    writer.element("r");
    writer.attr("a", "\"1\"");
    writer.textElement("t", "<&");
    // The element t is already closed here, so there is no start tag left to take the attribute
    // and it is dropped.
    writer.attr("late", "1");
    writer.comment("c");
    writer.element("open");
    writer.done();
    writer.comment("after");
    writer.done();

    EXPECT_EQ(stream.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<r a=\"&quot;1&quot;\">\n <t>&lt;&amp;</t>\n <!--c-->\n <open/>\n</r>\n");
}

TEST(XmlWriter, FinishesItsFileWhenDestroyed)
{
    const test::TemporaryDirectory folder;
    // The temporary Writer is destroyed at the end of this statement, so the file is complete
    // before it is read back.
    Writer((folder / "out.xml").string()).element("r");
    EXPECT_THAT(test::readFile(folder / "out.xml"), EndsWith("<r/>\n"));

    const std::string unwritable = folder / "absent/out.xml";
    // Braces are needed: with parentheses this would declare a new variable called unwritable
    // instead of opening the file.
    EXPECT_THAT([&] { Writer{unwritable}; },
                ThrowsMessage<XmlError>(StrEq("Failed to open '" + unwritable + "' for writing")));
}

} // namespace
