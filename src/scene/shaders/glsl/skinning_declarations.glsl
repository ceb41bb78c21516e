// Not "pragma requires", which would take the whole composed stage away with this text.
#ifdef NQ_GL_RIG_ANIMATION

// Two bones each: x and z are their indices in matrixPalette, y and w their weights.
in vec4 nq_BoneWeight0;
in vec4 nq_BoneWeight1;
in vec4 nq_BoneWeight2;
in vec4 nq_BoneWeight3;

uniform int nq_BonesPerVertex;
uniform mat4 matrixPalette[NQ_GL_MAX_BONES_COUNT];

void computeAcummulatedNormalAndPosition(vec4 boneWeight, inout vec4 position, inout vec3 normal)
{
	for (int i = 0; i < 2; i++)
	{
		mat4 matrix = matrixPalette[int(boneWeight[0])];
		float weight = boneWeight[1];
		position += weight*(matrix*osg_Vertex);
		// Exact only for a bone that does not scale.
		normal += weight*(upperLeft3x3(matrix)*osg_Normal);
		boneWeight = boneWeight.zwxy;
	}
}

#endif

