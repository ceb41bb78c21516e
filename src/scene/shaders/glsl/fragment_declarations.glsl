#pragma import_defines (NQ_GL_OPACITY_FROM_DIFFUSE, NQ_GL_OPACITY_FROM_DIFFUSE_FORCE)
#pragma import_defines (NQ_GL_LIGHTING, NQ_GL_LIGHTING_DOUBLE_SIDED)
#pragma import_defines (NQ_GL_LIGHT0, NQ_GL_LIGHT0_PROJ, NQ_GL_LIGHT0_ATT)
#pragma import_defines (NQ_GL_LIGHT1, NQ_GL_LIGHT1_PROJ, NQ_GL_LIGHT1_ATT)
#pragma import_defines (NQ_GL_LIGHT2, NQ_GL_LIGHT2_PROJ, NQ_GL_LIGHT2_ATT)
#pragma import_defines (NQ_GL_SHADOW0, NQ_GL_SHADOW0_VSM, NQ_GL_SHADOW0_PCSS)
#pragma import_defines (NQ_GL_SWIZZLE0, NQ_GL_SWIZZLE1, NQ_GL_SWIZZLE2, NQ_GL_SWIZZLE3)
#pragma import_defines (NQ_GL_SWIZZLE4, NQ_GL_SWIZZLE5, NQ_GL_SWIZZLE6, NQ_GL_SWIZZLE7)

// A camera with a scene of its own does not lie below the root that sets these.
#ifndef NQ_GL_SWIZZLE0
#define NQ_GL_SWIZZLE0 rgba
#endif
#ifndef NQ_GL_SWIZZLE1
#define NQ_GL_SWIZZLE1 rgba
#endif
#ifndef NQ_GL_SWIZZLE2
#define NQ_GL_SWIZZLE2 rgba
#endif
#ifndef NQ_GL_SWIZZLE3
#define NQ_GL_SWIZZLE3 rgba
#endif
#ifndef NQ_GL_SWIZZLE4
#define NQ_GL_SWIZZLE4 rgba
#endif
#ifndef NQ_GL_SWIZZLE5
#define NQ_GL_SWIZZLE5 rgba
#endif
#ifndef NQ_GL_SWIZZLE6
#define NQ_GL_SWIZZLE6 rgba
#endif
#ifndef NQ_GL_SWIZZLE7
#define NQ_GL_SWIZZLE7 rgba
#endif

#if __VERSION__ < 150
#define textureProj texture2DProj
#define textureLod texture2DLod
#define textureProjLod texture2DProjLod
#endif

vec4 overlayColors(vec4 base, vec4 blend)
{
	return mix(2.0*base*blend, 1.0 - 2.0*(1.0 - base)*(1.0 - blend), step(0.5, base));
}

#define BlendNormal(base, blend) (blend)
#define BlendModulate(base, blend) ((base)*(blend))
#define BlendAdditive(base, blend) min((base) + (blend), 1.0)
#define BlendSubtract(base, blend) vec4(max((base).rgb - (blend).rgb, 0.0), (blend).a)
#define BlendOverlay(base, blend) overlayColors(base, blend)

out vec4 Out_Color;

in vec3 PREV_SHADER_STAGE(Normal);
in vec4 PREV_SHADER_STAGE(EyeVec);
#if defined(NQ_VAR_MODEL_POSITION) || defined(NQ_GL_REFLECTION)
in vec4 PREV_SHADER_STAGE(ModelPosition);
#endif

uniform PQ_COLOR vec4 nq_MaterialDiffuse;
uniform PQ_COLOR vec4 nq_MaterialAmbient;
uniform PQ_COLOR vec4 nq_LightModelAmbientIntensity;
uniform PQ_COLOR vec4 nq_MaterialEmissive;
uniform PQ_COLOR vec4 nq_MaterialSpecular;
uniform PQ_COLOR float nq_MaterialShininess;
#if __VERSION__ >= 150
// The vertex stage hands these on as they are (see there), and the names read them from there.
flat in vec4 PREV_SHADER_STAGE(MaterialDiffuse);
flat in vec4 PREV_SHADER_STAGE(MaterialAmbient);
flat in vec4 PREV_SHADER_STAGE(LightModelAmbientIntensity);
flat in vec4 PREV_SHADER_STAGE(MaterialEmissive);
flat in vec4 PREV_SHADER_STAGE(MaterialSpecular);
flat in float PREV_SHADER_STAGE(MaterialShininess);
#define nq_MaterialDiffuse PREV_SHADER_STAGE(MaterialDiffuse)
#define nq_MaterialAmbient PREV_SHADER_STAGE(MaterialAmbient)
#define nq_LightModelAmbientIntensity PREV_SHADER_STAGE(LightModelAmbientIntensity)
#define nq_MaterialEmissive PREV_SHADER_STAGE(MaterialEmissive)
#define nq_MaterialSpecular PREV_SHADER_STAGE(MaterialSpecular)
#define nq_MaterialShininess PREV_SHADER_STAGE(MaterialShininess)
#endif

#ifdef NQ_GL_LIGHTING

#ifdef NQ_GL_LIGHT0
in vec4 PREV_SHADER_STAGE(Light0Dir);
uniform PQ_COLOR vec4 nq_Light0[3];
#if __VERSION__ >= 150
flat in vec4 PREV_SHADER_STAGE(Light0Diffuse);
flat in vec4 PREV_SHADER_STAGE(Light0Ambient);
flat in vec4 PREV_SHADER_STAGE(Light0Specular);
#define nq_Light0Diffuse PREV_SHADER_STAGE(Light0Diffuse)
#define nq_Light0Ambient PREV_SHADER_STAGE(Light0Ambient)
#define nq_Light0Specular PREV_SHADER_STAGE(Light0Specular)
#else
#define nq_Light0Diffuse nq_Light0[0]
#define nq_Light0Ambient nq_Light0[1]
#define nq_Light0Specular nq_Light0[2]
#endif
#ifdef NQ_GL_LIGHT0_ATT
uniform vec3 nq_Light0Att;
#endif
#ifdef NQ_GL_LIGHT0_PROJ
in vec4 PREV_SHADER_STAGE(Light0ProjCoords);
uniform sampler2D nq_Light0ProjTex;
#endif
#ifdef NQ_GL_SHADOW0
in vec4 PREV_SHADER_STAGE(Shadow0UV);
uniform sampler2D nq_Shadow0Tex;
uniform float nq_Shadow0ReceivesFactor;
#endif
#endif

#ifdef NQ_GL_LIGHT1
in vec4 PREV_SHADER_STAGE(Light1Dir);
uniform PQ_COLOR vec4 nq_Light1[3];
#if __VERSION__ >= 150
flat in vec4 PREV_SHADER_STAGE(Light1Diffuse);
flat in vec4 PREV_SHADER_STAGE(Light1Ambient);
flat in vec4 PREV_SHADER_STAGE(Light1Specular);
#define nq_Light1Diffuse PREV_SHADER_STAGE(Light1Diffuse)
#define nq_Light1Ambient PREV_SHADER_STAGE(Light1Ambient)
#define nq_Light1Specular PREV_SHADER_STAGE(Light1Specular)
#else
#define nq_Light1Diffuse nq_Light1[0]
#define nq_Light1Ambient nq_Light1[1]
#define nq_Light1Specular nq_Light1[2]
#endif
#ifdef NQ_GL_LIGHT1_ATT
uniform vec3 nq_Light1Att;
#endif
#ifdef NQ_GL_LIGHT1_PROJ
in vec4 PREV_SHADER_STAGE(Light1ProjCoords);
uniform sampler2D nq_Light1ProjTex;
#endif
#endif

#ifdef NQ_GL_LIGHT2
in vec4 PREV_SHADER_STAGE(Light2Dir);
uniform PQ_COLOR vec4 nq_Light2[3];
#if __VERSION__ >= 150
flat in vec4 PREV_SHADER_STAGE(Light2Diffuse);
flat in vec4 PREV_SHADER_STAGE(Light2Ambient);
flat in vec4 PREV_SHADER_STAGE(Light2Specular);
#define nq_Light2Diffuse PREV_SHADER_STAGE(Light2Diffuse)
#define nq_Light2Ambient PREV_SHADER_STAGE(Light2Ambient)
#define nq_Light2Specular PREV_SHADER_STAGE(Light2Specular)
#else
#define nq_Light2Diffuse nq_Light2[0]
#define nq_Light2Ambient nq_Light2[1]
#define nq_Light2Specular nq_Light2[2]
#endif
#ifdef NQ_GL_LIGHT2_ATT
uniform vec3 nq_Light2Att;
#endif
#ifdef NQ_GL_LIGHT2_PROJ
in vec4 PREV_SHADER_STAGE(Light2ProjCoords);
uniform sampler2D nq_Light2ProjTex;
#endif
#endif

float facing(vec3 a, vec3 b)
{
#ifdef NQ_GL_LIGHTING_DOUBLE_SIDED
	return abs(dot(a, b));
#else
	return max(dot(a, b), 0.0);
#endif
}

float diffuseIntensity(vec3 toLight, vec3 normal)
{
	return facing(toLight, normal);
}

float specularIntensity(vec3 toLight, vec3 normal, vec3 toEye)
{
	return facing(reflect(-toLight, normal), toEye);
}

// The coefficients are the constant, the linear and the quadratic one.
float lightAttenuation(vec3 coefficients, vec3 toLight)
{
	float d = length(toLight);
	return 1.0/dot(coefficients, vec3(1.0, d, d*d));
}

// Adds what one light sheds on a white surface to the two sums.
void addLight(vec3 toLight, vec3 diffuse, vec3 specular, vec3 normal, vec3 toEye,
              inout vec3 diffuseSum, inout vec3 specularSum)
{
	vec3 direction = normalize(toLight);
	diffuseSum += diffuse*diffuseIntensity(direction, normal);
	if (nq_MaterialShininess > 0.0)
		specularSum += specular*pow(specularIntensity(direction, normal, toEye), nq_MaterialShininess);
}

#endif

#ifdef NQ_GL_REFLECTION
uniform mat4 osg_ViewMatrixInverse;

// Where a latitude-longitude environment map shows what the surface mirrors.
vec2 reflectionTexCoord(vec3 normal)
{
	const float pi = 3.14159265358979323846264;
	vec3 modelNormal = (osg_ViewMatrixInverse*vec4(normal, 0.0)).xyz;
	vec3 toCamera = osg_ViewMatrixInverse[3].xyz - PREV_SHADER_STAGE(ModelPosition).xyz;
	vec3 d = normalize(reflect(toCamera, modelNormal));
	return vec2((0.5*pi - atan(d.z, d.x))/(2.0*pi), acos(clamp(d.y, -1.0, 1.0))/pi);
}
#endif

#ifdef NQ_GL_NORMALMAP
// Made from screen-space derivatives, so that models need no tangents.
mat3 tangentFrame(vec3 normal, vec3 position, vec2 uv)
{
	vec2 duv1 = dFdx(uv);
	vec2 duv2 = dFdy(uv);
	vec3 dp2perp = cross(dFdy(position), normal);
	vec3 dp1perp = cross(normal, dFdx(position));
	vec3 tangent = dp2perp*duv1.x + dp1perp*duv2.x;
	vec3 bitangent = dp2perp*duv1.y + dp1perp*duv2.y;
	float scale = inversesqrt(max(dot(tangent, tangent), dot(bitangent, bitangent)));
	return mat3(tangent*scale, bitangent*scale, normal);
}

vec3 perturb_normal(vec3 normal, vec3 toEye, vec4 mapColor, vec2 uv)
{
	vec3 mapped = vec3(mapColor.r, 1.0 - mapColor.g, mapColor.b) - 0.5;
	return normalize(tangentFrame(normal, -toEye, uv)*mapped);
}
#endif

