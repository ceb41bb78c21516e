/*
 * Builds a ConfigTree from a small XML document and checks the order of its children and the
 * lookups by name and by index.
 */
#include "packages/ConfigTree.h"

#include "nqxml/Document.h"

#include <gmock/gmock.h>

TEST(ConfigTree, OrdersChildrenByNameWithAttributesFirst)
{
    std::istringstream xml("<h z='1' m='attribute'>own<m>first</m><!--c--><a k='v'><b>deep</b></a><m>second</m></h>");
    const nqi::ConfigTree tree(nqxml::Document(xml).getRootNode());
    EXPECT_EQ(tree.name(), "h");
    EXPECT_EQ(tree.value(), "own");

    std::vector<std::string> children;
    // Goes one past the last index on purpose: both strings are left untouched there, hence the
    // closing '?=?'.
    for (std::size_t index = 0; index <= tree.countKeys(); ++index) {
        std::string name = "?";
        std::string value = "?";
        tree.getKeyValue(index, name, value);
        children.push_back(name + "=" + value);
    }
    EXPECT_THAT(children, testing::ElementsAre("a=", "m=attribute", "m=first", "m=second", "z=1", "?=?"));

    // The attribute sorts before the elements of the same name, so it wins the lookup.
    EXPECT_EQ(tree.getValue("m"), "attribute");
    EXPECT_EQ(tree.getSubTreeByKey("a")->getValue("b"), "deep");
    EXPECT_EQ(tree.getValue("b"), "");
    EXPECT_EQ(tree.getSubTreeByKey("zz"), nullptr);
    EXPECT_EQ(tree.getSubTreeByIndex(tree.countKeys()), nullptr);
}
