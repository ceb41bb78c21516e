#pragma import_defines (NQ_GL_LIGHTING)
#pragma import_defines (NQ_GL_LIGHT0, NQ_GL_LIGHT0_PROJ, NQ_GL_SHADOW0, NQ_GL_SHADOW0_CAMERA)
#pragma import_defines (NQ_GL_LIGHT1, NQ_GL_LIGHT1_PROJ, NQ_GL_LIGHT2, NQ_GL_LIGHT2_PROJ)
#pragma import_defines (NQ_GL_RIG_ANIMATION, NQ_GL_MAX_BONES_COUNT)
#pragma import_defines (NQ_GL_USE_VERTEX_COLOR, NQ_GL_INSTANCING)

in vec4 osg_Vertex;
in vec3 osg_Normal;

uniform mat4 osg_ModelViewProjectionMatrix;
uniform mat4 osg_ModelViewMatrix;
uniform mat3 osg_NormalMatrix;

// Both in eye space.
out vec3 Vertex_Normal;
out vec4 Vertex_EyeVec;

#if defined(NQ_VAR_MODEL_POSITION) || defined(NQ_GL_REFLECTION)
#define NEED_MODEL_POSITION
out vec4 Vertex_ModelPosition;
#endif

#ifdef NQ_GL_SHADOW0
#define NEED_MODEL_POSITION
#endif

#ifdef NQ_GL_INSTANCING
uniform samplerBuffer nq_InstanceMatrices;
#if __VERSION__ < 150
#define texelFetch texelFetchBuffer
#endif
#endif

#ifdef NQ_GL_LIGHTING

#ifdef NQ_GL_LIGHT0
uniform vec4 nq_Light0Position;
uniform vec3 nq_Light0Direction;
out vec4 Vertex_Light0Dir;
#ifdef NQ_GL_LIGHT0_PROJ
#define NEED_MODEL_POSITION
uniform mat4 nq_Light0TexMatProj;
out vec4 Vertex_Light0ProjCoords;
#endif
#ifdef NQ_GL_SHADOW0
uniform mat4 nq_Shadow0TexMatProj;
out vec4 Vertex_Shadow0UV;
#endif
#endif

#ifdef NQ_GL_LIGHT1
uniform vec4 nq_Light1Position;
uniform vec3 nq_Light1Direction;
out vec4 Vertex_Light1Dir;
#ifdef NQ_GL_LIGHT1_PROJ
#define NEED_MODEL_POSITION
uniform mat4 nq_Light1TexMatProj;
out vec4 Vertex_Light1ProjCoords;
#endif
#endif

#ifdef NQ_GL_LIGHT2
uniform vec4 nq_Light2Position;
uniform vec3 nq_Light2Direction;
out vec4 Vertex_Light2Dir;
#ifdef NQ_GL_LIGHT2_PROJ
#define NEED_MODEL_POSITION
uniform mat4 nq_Light2TexMatProj;
out vec4 Vertex_Light2ProjCoords;
#endif
#endif

// Not normalised: for a positional light its length is the distance to the light.
vec4 directionToLight(vec4 lightPosition, vec3 lightDirection, vec4 eyePosition)
{
	return lightPosition.w > 0.0 ? lightPosition - eyePosition : vec4(-lightDirection, 0.0);
}

#endif

#ifdef NEED_MODEL_POSITION
uniform mat4 osg_ViewMatrixInverse;
#ifdef NQ_GL_SHADOW0_CAMERA
uniform mat4 nq_Shadow0ViewMatrixInverse;
#endif
#endif

#if __VERSION__ >= 150
// The colours of the material and of the lights reach the fragment stage as flat outputs, which hold the uniforms'
// values for the whole draw: a software rasterizer reads a fragment input far faster than a uniform, and a fragment
// reads these many times.
uniform lowp vec4 nq_MaterialDiffuse;
uniform lowp vec4 nq_MaterialAmbient;
uniform lowp vec4 nq_LightModelAmbientIntensity;
uniform lowp vec4 nq_MaterialEmissive;
uniform lowp vec4 nq_MaterialSpecular;
uniform lowp float nq_MaterialShininess;
flat out vec4 Vertex_MaterialDiffuse;
flat out vec4 Vertex_MaterialAmbient;
flat out vec4 Vertex_LightModelAmbientIntensity;
flat out vec4 Vertex_MaterialEmissive;
flat out vec4 Vertex_MaterialSpecular;
flat out float Vertex_MaterialShininess;

#ifdef NQ_GL_LIGHTING
#ifdef NQ_GL_LIGHT0
uniform lowp vec4 nq_Light0[3];
flat out vec4 Vertex_Light0Diffuse;
flat out vec4 Vertex_Light0Ambient;
flat out vec4 Vertex_Light0Specular;
#endif
#ifdef NQ_GL_LIGHT1
uniform lowp vec4 nq_Light1[3];
flat out vec4 Vertex_Light1Diffuse;
flat out vec4 Vertex_Light1Ambient;
flat out vec4 Vertex_Light1Specular;
#endif
#ifdef NQ_GL_LIGHT2
uniform lowp vec4 nq_Light2[3];
flat out vec4 Vertex_Light2Diffuse;
flat out vec4 Vertex_Light2Ambient;
flat out vec4 Vertex_Light2Specular;
#endif
#endif
#endif

// GLSL 1.10 cannot construct a matrix from a matrix.
mat3 upperLeft3x3(mat4 matrix)
{
	return mat3(matrix[0].xyz, matrix[1].xyz, matrix[2].xyz);
}

