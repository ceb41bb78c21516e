/*
 * Scrolls a texture by overwriting the translation in its matrix uniform, and leaves the matrix's
 * other elements as they are.
 */
#include "scene/shaders/TexMatUniformAnimationCallback.h"

#include "foundation/Logger.h"

#include <osg/FrameStamp>
#include <osg/NodeVisitor>

namespace NQosg {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosg.TexMatUniformAnimationCallback");

// OSG matrices keep their translation in the fourth row.
constexpr int translationRow = 3;

} // namespace

TexMatUniformAnimationCallback::TexMatUniformAnimationCallback(float u_factor, float v_factor)
    : uFactor_(u_factor), vFactor_(v_factor)
{
    logger.info() << "Created!";
}

void TexMatUniformAnimationCallback::operator()(osg::Uniform* uniform, osg::NodeVisitor* visitor)
{
    if (!animated_.valid()) {
        if (!uniform || uniform->getType() != osg::Uniform::FLOAT_MAT4) {
            logger.err() << "Bad Uniform type: Must be FLOAT_MAT4";
            return;
        }
        animated_ = uniform;
    }
    if (!visitor || !visitor->getFrameStamp())
        return;

    const double seconds = visitor->getFrameStamp()->getSimulationTime();
    osg::Matrixf matrix;
    animated_->get(matrix);
    // Computed from the absolute time, not added up, so skipped frames cause no drift: a factor of
    // 0.5 gives 2 after 4 seconds.
    matrix(translationRow, 0) = static_cast<float>(uFactor_ * seconds);
    matrix(translationRow, 1) = static_cast<float>(vFactor_ * seconds);
    animated_->set(matrix);
}

} // namespace NQosg
