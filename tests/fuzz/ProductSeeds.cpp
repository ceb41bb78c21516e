// Writes the seeds of the product fuzz target: the products of graphs of every class that a product holds.
//   product_seeds FOLDER

#include "reading/Product.h"

#include <osg/BlendFunc>
#include <osg/CullFace>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PagedLOD>
#include <osg/Program>
#include <osg/ProxyNode>
#include <osg/Shape>
#include <osg/Switch>
#include <osg/Texture2D>
#include <osgText/Text>

#include <fstream>
#include <iostream>
#include <set>

namespace {

// The 4 by 2 pixels of 4 bytes each make 32 bytes. The file name is only a label on the image, as
// the pixels are made here and no file is read.
osg::ref_ptr<osg::Image> picture()
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(4, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // Multiplying by the odd 37 and keeping the low 8 bits gives each byte a value of its own:
    // byte 6 is 222, byte 7 is 259 - 256 = 3.
    for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i)
        image->data()[i] = static_cast<unsigned char>(i * 37);
    image->setFileName("skin.png");
    return image;
}

// Puts several kinds of primitive set into one geometry and several attributes into one state set.
// Each call builds new objects, so the seeds share none.
osg::ref_ptr<osg::Geode> texturedSquare()
{
    osg::ref_ptr geode = new osg::Geode;
    osg::ref_ptr geometry = osg::createTexturedQuadGeometry({}, {1, 0, 0}, {0, 1, 0});
    // This set and those below draw from the quad's four vertices, so no index may exceed 3.
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 4));
    osg::ref_ptr lengths = new osg::DrawArrayLengths(GL_TRIANGLE_FAN, 0);
    lengths->push_back(4);
    geometry->addPrimitiveSet(lengths);
    osg::ref_ptr shorts = new osg::DrawElementsUShort(GL_TRIANGLES);
    for (const GLushort index : {0, 1, 2})
        shorts->push_back(index);
    geometry->addPrimitiveSet(shorts);
    osg::ref_ptr ints = new osg::DrawElementsUInt(GL_POINTS);
    for (const GLuint index : {3, 2})
        ints->push_back(index);
    geometry->addPrimitiveSet(ints);
    // One colour for each of the four vertices, as the binding per vertex needs.
    osg::ref_ptr colours = new osg::Vec4ubArray(4);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    geode->addDrawable(geometry);
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setTextureAttributeAndModes(0, new osg::Texture2D(picture()));
    state->setAttributeAndModes(new osg::Material);
    state->setAttributeAndModes(new osg::BlendFunc);
    state->setAttributeAndModes(new osg::CullFace);
    osg::ref_ptr program = new osg::Program;
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, "void main() { gl_FragColor = vec4(1.0); }"));
    state->setAttribute(program);
    state->setRenderBinDetails(10, "DepthSortedBin");
    return geode;
}

osg::ref_ptr<osg::Node> everyNode()
{
    osg::ref_ptr root = new osg::Group;
    // The one square gets three parents, the transform, the switch and the LOD, so that writing
    // the graph meets a node more than once.
    const osg::ref_ptr square = texturedSquare();
    osg::ref_ptr transform = new osg::MatrixTransform(osg::Matrix::translate(1, 2, 3));
    transform->addChild(square);
    root->addChild(transform);
    osg::ref_ptr choice = new osg::Switch;
    choice->addChild(square, false);
    choice->addChild(new osg::Node, true);
    root->addChild(choice);
    osg::ref_ptr lod = new osg::LOD;
    lod->addChild(square, 0, 100);
    root->addChild(lod);
    // Has a file name and a range but no child: nothing is loaded here. The proxy below likewise
    // only names its file.
    osg::ref_ptr paged = new osg::PagedLOD;
    paged->setFileName(0, "near.osgt");
    paged->setRange(0, 0, 1e9);
    root->addChild(paged);
    osg::ref_ptr proxy = new osg::ProxyNode;
    proxy->setFileName(0, "other.osgt");
    root->addChild(proxy);
    osg::ref_ptr text = new osgText::Text;
    text->setText("seed");
    osg::ref_ptr geode = new osg::Geode;
    geode->addDrawable(text);
    root->addChild(geode);
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "Usage: product_seeds FOLDER\n";
        return 2;
    }
    osg::ref_ptr field = new osg::HeightField;
    field->allocate(3, 2);
    const std::pair<const char*, osg::ref_ptr<osg::Object>> seeds[] = {
        {"nodes", everyNode()},
        {"square", texturedSquare()},
        {"picture", picture()},
        {"height-field", field},
        {"shader", new osg::Shader(osg::Shader::VERTEX, "void main() { gl_Position = ftransform(); }")},
    };
    // Each object goes to a file of its own, such as FOLDER/nodes.product. The folder must exist
    // already, since opening a stream creates no directory.
    for (const auto& [name, object] : seeds) {
        std::set<std::string> leftOut;
        std::ofstream(std::string(argv[1]) + "/" + name + ".product", std::ios::binary)
            << nqi::reading::writeProduct(*object, leftOut);
    }
    return 0;
}
