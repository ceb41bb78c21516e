/*
 * Builds user interfaces from XML configurations and checks what comes out: attributes, kinds of
 * item, grids, click callbacks, visibility by name and the errors for input that is refused. Apart
 * from the standard overlay, the configurations are fragments that build() wraps in a root
 * element; only() then fetches the item named 'it'. Tests that look at quads or send clicks first
 * call setGeometry, because positions come from that layout. Errors surface as exceptions while
 * the UserInterface is constructed.
 */
#include "overlay/UserInterface.h"
#include "Items.h"
#include "nqxml/XmlError.h"
#include "overlay/ReadResFilesCallback.h"
#include "overlay/UIGridLayout.h"
#include "packages/Resources.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <gmock/gmock.h>

#include <sstream>

using namespace nqi;
using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

// Gives the options through which the image paths of a configuration, such as 'images/play.png',
// are read as resources. The caller holds the returned reference for as long as it uses the raw
// pointer.
osg::ref_ptr<osgDB::Options> resourceOptions()
{
    osg::ref_ptr options = new osgDB::Options;
    options->setReadFileCallback(new ReadResFilesCallback);
    return options;
}

// Parses the items under a single ui root. Whatever the constructor throws passes through to the
// caller, which the tests of refused input depend on. The temporary options live until the return
// expression is complete, so they outlast the construction.
std::unique_ptr<UserInterface> build(const std::string& items)
{
    std::istringstream configuration("<ui>" + items + "</ui>");
    return std::make_unique<UserInterface>(configuration, resourceOptions().get());
}

/// The one item of a configuration.
template <class Item = UIItem>
Item& only(UserInterface& ui)
{
    // A cast of null gives null, so a missing item and an item of another kind both end in the
    // exception below instead of a null reference.
    auto* item = dynamic_cast<Item*>(ui.getRoot()->findItem("it"));
    if (!item)
        throw std::runtime_error("no item of that kind named 'it'");
    return *item;
}

// Reads the item's own node mask, where zero means hidden. A parent's visibility does not show
// here.
bool isShown(UIItem& item)
{
    return item.getDrawable()->getNodeMask() != 0;
}

// The configuration names its items, so a renamed or retyped one fails here even if it still
// parses.
TEST(UserInterface, BuildsTheStandardOverlay)
{
    std::istringstream configuration(std::string(ResourceRegistry::instance().getResource("guiconfig_standard.xml")));
    const UserInterface ui(configuration, resourceOptions().get());
    UIDecorator& root = *ui.getRoot();
    EXPECT_NE(dynamic_cast<UIImagesLayoutArea*>(root.findItem("camarea")), nullptr);
    EXPECT_NE(dynamic_cast<ShiftedWidget*>(root.findItem("logo")), nullptr);
    EXPECT_NE(dynamic_cast<SpiritButton*>(root.findItem("fullscreen")), nullptr);
    EXPECT_NE(dynamic_cast<SpiritButton*>(root.findItem("collapse")), nullptr);
    auto* start = dynamic_cast<ButtonWidget*>(root.findItem("bigstart"));
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(isShown(*start));

    // Items are centred at their natural size: a 128 pixel button in 960 by 515 starts at (960 -
    // 128) / 2 = 416 and (515 - 128) / 2 = 193.5, and a 256 pixel picture at 352 and 129.5. The
    // start button is placed although it is hidden.
    root.setGeometry(0, 0, 960, 515);
    EXPECT_THAT(quadOf(*start), ElementsAre(416, 193.5f, 128, 128));
    auto& nocam = dynamic_cast<ImageWidget&>(*root.findItem("nocam"));
    EXPECT_THAT(quadOf(nocam), ElementsAre(352, 129.5f, 256, 256));
}

// Alignments and size modes are accepted as names in mixed case or as digits, where 0 is NEAR, and
// 2 is FAR for an alignment but DEPENDENT for a mode. Visibility is stricter: 'true' and '1' show
// the item, while 'TRUE' leaves it hidden, as does a missing attribute.
TEST(UserInterface, ReadsTheCommonAttributes)
{
    struct Case {
        const char* attributes;
        int halign, valign, hsf, vsf;
        bool visible;
    };
    const Case cases[] = {
        {"", UIItem::NEAR, UIItem::NEAR, UIItem::NATURAL, UIItem::NATURAL, false},
        {R"(halign="CeNtEr" valign="2" visible="1")", UIItem::CENTER, UIItem::FAR, UIItem::NATURAL, UIItem::NATURAL,
         true},
        {R"(halign="0" valign="far" visible="TRUE")", UIItem::NEAR, UIItem::FAR, UIItem::NATURAL, UIItem::NATURAL,
         false},
        {R"(hsf="1" vsf="2" visible="true")", UIItem::NEAR, UIItem::NEAR, UIItem::STRETCHING, UIItem::DEPENDENT, true},
        {R"(hsf="Stretching" vsf="dependent")", UIItem::NEAR, UIItem::NEAR, UIItem::STRETCHING, UIItem::DEPENDENT,
         false},
    };
    for (const auto& [attributes, halign, valign, hsf, vsf, visible] : cases) {
        SCOPED_TRACE(attributes);
        // The upper-case tag shows that element names are matched without regard to case.
        const auto ui = build(std::string("<IMAGE name='it' image='images/play.png' ") + attributes + "/>");
        auto& item = only(*ui);
        EXPECT_EQ(item.halign, halign);
        EXPECT_EQ(item.valign, valign);
        EXPECT_EQ(item.hsf, hsf);
        EXPECT_EQ(item.vsf, vsf);
        EXPECT_EQ(isShown(item), visible);
    }
}

// The text is split at commas. A component that is missing or empty becomes 0 and those after the
// fourth are ignored, so '1,,1,1,7' gives 1, 0, 1, 1.
TEST(UserInterface, ReadsColoursAsWholeNumbers)
{
    const std::pair<const char*, osg::Vec4> cases[] = {
        {"1,0,0,1", {1, 0, 0, 1}},
        {"1,0", {1, 0, 0, 0}},
        {"1,,1,1,7", {1, 0, 1, 1}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto ui = build(std::string("<image name='it' color='") + text + "'/>");
        EXPECT_EQ(only<ImageWidget>(*ui).getColor(), expected);
    }
    // A fraction is an error; it is not cut down to 1.
    EXPECT_THROW(build("<image name='it' color='1.5,0,0,1'/>"), boost::bad_lexical_cast);
}

TEST(UserInterface, ReadsTheKindsOfItem)
{
    const auto spirit = build("<spirit name='it'/>");
    SpiritImage& fading = only<SpiritImage>(*spirit);
    // Showing a spirit image does not make it opaque at once: its alpha is still 0 right after the
    // call.
    fading.setVisible(true);
    EXPECT_EQ(fading.currentAlpha(), 0);

    // With 'none' as default nothing is selected, reported as -1, and the arrival of a first image
    // does not change that while the selection is not held.
    const auto area = build("<imagearea name='it' default='none' holdselection='false' max='2'/>");
    UIImagesLayoutArea& images = only<UIImagesLayoutArea>(*area);
    EXPECT_EQ(images.getSelection(), -1);
    EXPECT_EQ(images.getMaxImages(), 2u);
    images.setImageCount(1);
    EXPECT_EQ(images.getSelection(), -1);
    // Without 'max' an area takes 8 images. The temporary interface lives to the end of the full
    // expression, so the reference from only() is still valid when it is read.
    EXPECT_EQ(only<UIImagesLayoutArea>(*build("<imagearea name='it'/>")).getMaxImages(), 8u);

    const auto shifted = build("<shifted name='it' hshift='3' vshift='-4' image='images/play.png'/>");
    only<ShiftedWidget>(*shifted).setGeometry(0, 0, 200, 200);
    // The near corner is at 0, 0 and the picture is 128 by 128, so the position is the shift
    // alone.
    EXPECT_THAT(quadOf(only<ShiftedWidget>(*shifted)), ElementsAre(3, -4, 128, 128));

    // Text elements, in whatever case, and loose text between items are passed over without an
    // error, unlike unknown elements.
    const auto skipped = build("<text/><TeXt name='it'/>text between");
    EXPECT_EQ(skipped->getRoot()->findItem("it"), nullptr);
}

TEST(UserInterface, FindsItemsInGridCellsAndIgnoresWhatIsNotACell)
{
    const auto ui = build(R"(<grid name="grid" visible="true"><!-- a remark --><row/>
        <cell column="1" row="0"><image name="it" image="images/play.png"/><image name="it"/></cell></grid>)");
    auto* grid = dynamic_cast<UIGridLayout*>(ui->getRoot()->findItem("grid"));
    ASSERT_NE(grid, nullptr);
    auto& image = only<ImageWidget>(*ui);
    // Both images in the cell have the same name, but only the first names a picture, so a picture
    // here means that the first was found. The grid's 'visible' does not carry over to the image,
    // which stays hidden.
    EXPECT_NE(image.getImage(), nullptr);
    EXPECT_FALSE(isShown(image));
}

// Callbacks are kept by button name and run in the order in which they were added. Two buttons
// share the name and the place, yet one click calls each callback once. The missing picture for
// the 'over' state does not prevent building, whereas a missing main picture does.
TEST(UserInterface, CallsTheCallbacksOfAClickedButtonsName)
{
    const auto ui = build(R"(<button name="go" image="images/play.png" visible="1">
            <over image="images/missing.png"/><pressed image="images/play-down.png"/></button>
        <button name="go" image="images/play.png" visible="1"/>)");
    std::vector<std::string> calls;
    ui->addClickCallback("go", [&](const std::string& name) { calls.push_back("first " + name); });
    ui->addClickCallback("go", [&](const std::string& name) { calls.push_back("second " + name); });
    ui->addClickCallback("elsewhere", [&](const std::string& name) { calls.push_back(name); });
    UIDecorator& root = *ui->getRoot();
    // The layout has to come before the click, since the buttons have no extent to hit until then.
    root.setGeometry(0, 0, 128, 128);
    root.mousePush(64, 64, UIItem::LEFT_BUTTON);
    root.mouseRelease(64, 64, UIItem::LEFT_BUTTON);
    EXPECT_THAT(calls, ElementsAre("first go", "second go"));
}

TEST(UserInterface, ShowsAndHidesByName)
{
    const auto ui = build("<image name='it' image='images/play.png'/>");
    ui->showWidget("it");
    EXPECT_TRUE(isShown(only(*ui)));
    ui->hideWidget("it");
    EXPECT_FALSE(isShown(only(*ui)));
    EXPECT_THAT([&] { ui->showWidget("nobody"); },
                ThrowsMessage<std::invalid_argument>(testing::StrEq("Widget 'nobody' is not exist")));
}

// An exception of type std::logic_error or a type derived from it must come out, with a message
// that tells the user what to correct.
TEST(UserInterface, RefusesAConfigurationItCannotBuild)
{
    // A comment is refused where an item is expected, at the top and inside a cell, though a grid
    // skips one between its cells. The limits differ by one: row 256 is too large because indexes
    // count from 0, while 'max' is a count and is refused at 257.
    const std::pair<const char*, const char*> refused[] = {
        {"<widget/>", "Unknown UI item 'widget'"},
        {"<!-- remark -->", "Unknown UI item 'comment'"},
        {"<grid><cell column='0' row='0'><!-- remark --></cell></grid>", "Unknown UI item 'comment'"},
        {"<grid><cell/></grid>", "cell node without 'column' attribute"},
        {"<grid><cell column='1'/></grid>", "cellnode without 'row' attribute"},
        {"<grid><cell column='-1' row='0'/></grid>", "Negative 'column' of a cell"},
        {"<grid><cell column='0' row='-2'/></grid>", "Negative 'row' of a cell"},
        {"<imagearea max='-1'/>", "Negative 'max' of an image area"},
        // Cells and images are allocated up to these.
        {"<grid><cell column='2147483647' row='0'/></grid>", "'column' of a cell '2147483647' in "},
        {"<grid><cell column='0' row='256'/></grid>", "'row' of a cell '256' in "},
        {"<imagearea max='2147483647'/>", "'max' of an image area '2147483647' in "},
        {"<imagearea max='257'/>", "is more than 256"},
        {"<image image='images/nothing.png'/>", "Can't read 'images/nothing.png'"},
        {"<button image='images/Play.png'/>", "Can't read 'images/Play.png'"},
    };
    for (const auto& [items, message] : refused) {
        SCOPED_TRACE(items);
        // A structured binding cannot be captured by name in C++17, so the capture makes a
        // reference of its own.
        const auto attempt = [&, &items = items] { build(items); };
        EXPECT_THAT(attempt, ThrowsMessage<std::logic_error>(HasSubstr(message)));
    }
    // These fail in the number conversion, whose exception is not a std::logic_error, hence the
    // separate list. 'NONE' shows that the word 'none' is matched exactly, '4x' that trailing
    // characters count as errors, and 99999999999 that a value too large for an int is not
    // wrapped.
    const char* badNumbers[] = {
        "<grid><cell column='one' row='0'/></grid>",
        "<imagearea default='NONE'/>",
        "<spirit show_alpha='0,5'/>",
        "<tiled num_tiles='4x'/>",
        "<shifted hshift='99999999999'/>",
    };
    for (const char* items : badNumbers) {
        SCOPED_TRACE(items);
        EXPECT_THROW(build(items), boost::bad_lexical_cast);
    }
    EXPECT_THROW(build("<image"), nqxml::XmlError);
}

} // namespace
