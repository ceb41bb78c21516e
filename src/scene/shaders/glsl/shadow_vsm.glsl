// Variance shadows of light 0. A shadow function gives the pair (lit fraction, strength).
#if defined(NQ_GL_LIGHTING) && defined(NQ_GL_LIGHT0) && defined(NQ_GL_SHADOW0)

uniform float nq_Shadow0CameraFarPlane;
uniform float nq_Shadow0VarianceMin;
uniform float nq_Shadow0BleedBias;

float receiverDepth()
{
	return length(PREV_SHADER_STAGE(Light0Dir).xyz);
}

// The map holds the depth and its square, in units of the far plane, and the strength as its alpha.
vec2 varianceTest(float depth, vec4 texel)
{
	vec2 moments = texel.xy*nq_Shadow0CameraFarPlane;
	moments.y *= nq_Shadow0CameraFarPlane;
	if (depth <= moments.x)
		return vec2(1.0, texel.a);

	float variance = max(moments.y - moments.x*moments.x, nq_Shadow0VarianceMin);
	float d = depth - moments.x;
	return vec2(smoothstep(nq_Shadow0BleedBias, 1.0, variance/(variance + d*d)), texel.a);
}

vec2 varianceShadow()
{
	return varianceTest(receiverDepth(), textureProj(nq_Shadow0Tex, PREV_SHADER_STAGE(Shadow0UV)));
}

// A blurred form, for the code that content injects.
vec2 varianceShadowMipmapped()
{
	vec4 sum = vec4(0.0);
	for (int level = 0; level < 4; level++)
		sum += textureProjLod(nq_Shadow0Tex, PREV_SHADER_STAGE(Shadow0UV), float(level));
	return varianceTest(receiverDepth(), 0.25*sum);
}

#endif

