/*
 * Checks how XmlText, XmlInt and XmlIntDef read the attributes of one element loaded from GBK text
 * through MSXML. The fixture opens a COM apartment, builds a DOM document from the text and
 * selects /Root/Item, which each test then reads. XmlText gives the value back in GBK, or an empty
 * string. XmlInt and XmlIntDef differ in which text they accept as a number and in what they give
 * otherwise.
 */
#include "core/MyFunc.h"

#include "core/Msxml.h"
#include "core/TextCodec.h"

#include <gtest/gtest.h>

class XmlAttr : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(com.Ok());
        doc = CreateDomDocument();
        ASSERT_TRUE(doc);
        // GBK text, including 镕 which GB2312 lacks.
        const std::string xml =
            "<Root><Item Name=\"图片格式错误 镕\" Count=\"42\" Neg=\"-7\" Bad=\"12ab\" Empty=\"\" "
            "Big=\"99999999999\" Frac=\"2.5\" Padded=\" 5\"/></Root>";
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(doc->loadXML(Bstr(GbkToWide(xml)).Get(), &ok), S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE);
        ASSERT_EQ(doc->selectSingleNode(Bstr(L"/Root/Item").Get(), item.Put()), S_OK);
        ASSERT_TRUE(item);
    }
    // Members are destroyed in reverse order, so item and doc are released before the apartment
    // that created them closes.
    ComApartment com;
    ComPtr<IXMLDOMDocument> doc;
    ComPtr<IXMLDOMNode> item;
};

TEST_F(XmlAttr, TextRoundTripsGbkAndIsEmptyWhenMissing)
{
    EXPECT_EQ(XmlText(item.Get(), "Name"), "图片格式错误 镕");
    EXPECT_EQ(XmlText(item.Get(), "Count"), "42");
    EXPECT_EQ(XmlText(item.Get(), "Empty"), "");
    EXPECT_EQ(XmlText(item.Get(), "Missing"), "");
    EXPECT_EQ(XmlText(item.Get(), "name"), "");   // names are case-sensitive
    EXPECT_EQ(XmlText(nullptr, "Name"), "");
    EXPECT_EQ(XmlText(doc.Get(), "Name"), "");    // the document node has no attributes
}

TEST_F(XmlAttr, IntFollowsTheVariantRulesAndIsZeroOtherwise)
{
    // XmlInt accepts a leading space and a fraction. Text too large for an int, such as Big, gives
    // 0, just like text that is not a number.
    const std::pair<const char*, int> cases[] = {
        {"Count", 42}, {"Neg", -7}, {"Padded", 5}, {"Frac", 2},   // 2.5 rounds to even
        {"Bad", 0},    {"Big", 0},  {"Empty", 0},  {"Name", 0},  {"Missing", 0},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(XmlInt(item.Get(), name), value) << name;
    EXPECT_EQ(XmlInt(nullptr, "Count"), 0);
}

TEST_F(XmlAttr, IntDefReadsDecimalTextOrGivesTheDefault)
{
    // XmlIntDef also accepts the leading space in Padded, but not the fraction in Frac, which
    // gives the default like the other failures.
    const std::pair<const char*, int> cases[] = {
        {"Count", 42}, {"Neg", -7}, {"Padded", 5}, {"Frac", 99}, {"Bad", 99},
        {"Big", 99},   {"Empty", 99}, {"Name", 99}, {"Missing", 99},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(XmlIntDef(item.Get(), name, 99), value) << name;
    EXPECT_EQ(XmlIntDef(nullptr, "Count", -1), -1);
}
