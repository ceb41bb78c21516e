#pragma once

#include <osg/GraphicsThread>

namespace NQosg {

/// What shader composition needs to know of a graphics context.
struct GLContextInfo {
    GLContextInfo() = default;
    GLContextInfo(float version, int maxNumOfVertexAttribs)
        : versionNumber(version), maxNumberOfVertexAttribs(maxNumOfVertexAttribs)
    {
    }

    float getVersionNumber() const { return versionNumber; }
    void setVersionNumber(float version) { versionNumber = version; }

    int getMaxNumberOfVertexAttribs() const { return maxNumberOfVertexAttribs; }
    void setMaxNumberOfVertexAttribs(int count) { maxNumberOfVertexAttribs = count; }

    float versionNumber = 3.2f; ///< The major number of the OpenGL version plus a tenth of the minor one.
    int maxNumberOfVertexAttribs = 16;
};

/// The realize operation of a viewer, which measures each context and keeps the record of the last one.
class RealizeOperation : public osg::GraphicsOperation {
public:
    RealizeOperation() : GraphicsOperation("RealizeOperation", false) {}

    using GraphicsOperation::operator();

    /// The context must be current. A version that its traits name holds over the driver's.
    void operator()(osg::GraphicsContext* context) override;

    const GLContextInfo& getContextInfo() const { return info_; }

    float getVersionNumber() const { return info_.versionNumber; }
    void setVersionNumber(float version) { info_.versionNumber = version; }

    int getMaxNumberOfVertexAttribs() const { return info_.maxNumberOfVertexAttribs; }
    void setMaxNumberOfVertexAttribs(int count) { info_.maxNumberOfVertexAttribs = count; }

private:
    GLContextInfo info_;
};

} // namespace NQosg
