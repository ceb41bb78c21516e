#pragma import_defines (NQ_GL_SHADOW0_PCSS_NEAR_PLANE, NQ_GL_SHADOW0_PCSS_LIGHT_SIZE_UV)

// Percentage-closer soft shadows of light 0, built on the variance test.
#if defined(NQ_GL_LIGHTING) && defined(NQ_GL_LIGHT0) && defined(NQ_GL_SHADOW0) && defined(NQ_GL_SHADOW0_PCSS)

#ifndef NQ_GL_SHADOW0_PCSS_NEAR_PLANE
#define NQ_GL_SHADOW0_PCSS_NEAR_PLANE 0.25
#endif

// The size of the light over the width of the shadow frustum.
#ifndef NQ_GL_SHADOW0_PCSS_LIGHT_SIZE_UV
#define NQ_GL_SHADOW0_PCSS_LIGHT_SIZE_UV 0.00667
#endif

const int POISSON_SAMPLES = 16;

// GLSL 1.10 has neither array constants nor array results.
vec2 poissonDisc[POISSON_SAMPLES];

void fillPoissonDisc()
{
	poissonDisc[0] = vec2(-0.94201624, -0.39906216);
	poissonDisc[1] = vec2(0.94558609, -0.76890725);
	poissonDisc[2] = vec2(-0.094184101, -0.92938870);
	poissonDisc[3] = vec2(0.34495938, 0.29387760);
	poissonDisc[4] = vec2(-0.91588581, 0.45771432);
	poissonDisc[5] = vec2(-0.81544232, -0.87912464);
	poissonDisc[6] = vec2(-0.38277543, 0.27676845);
	poissonDisc[7] = vec2(0.97484398, 0.75648379);
	poissonDisc[8] = vec2(0.44323325, -0.97511554);
	poissonDisc[9] = vec2(0.53742981, -0.47373420);
	poissonDisc[10] = vec2(-0.26496911, -0.41893023);
	poissonDisc[11] = vec2(0.79197514, 0.19090188);
	poissonDisc[12] = vec2(-0.24188840, 0.99706507);
	poissonDisc[13] = vec2(-0.81409955, 0.91437590);
	poissonDisc[14] = vec2(0.19984126, 0.78641367);
	poissonDisc[15] = vec2(0.14383161, -0.14100790);
}

vec2 softShadow()
{
	const float nearPlane = float(NQ_GL_SHADOW0_PCSS_NEAR_PLANE);
	const float lightSize = float(NQ_GL_SHADOW0_PCSS_LIGHT_SIZE_UV);
	fillPoissonDisc();
	vec2 uv = PREV_SHADER_STAGE(Shadow0UV).xy/PREV_SHADER_STAGE(Shadow0UV).w;
	float receiver = receiverDepth();

	float searchRadius = lightSize*(receiver - nearPlane)/receiver;
	float blockerSum = 0.0;
	float blockers = 0.0;
	for (int i = 0; i < POISSON_SAMPLES; i++)
	{
		float depth = textureLod(nq_Shadow0Tex, uv + poissonDisc[i]*searchRadius, 0.0).r;
		if (depth < receiver)
		{
			blockerSum += depth;
			blockers += 1.0;
		}
	}
	if (blockers == 0.0)
		return vec2(1.0, 0.0);

	float blocker = blockerSum/blockers;
	float filterRadius = (receiver - blocker)/blocker*lightSize*nearPlane/receiver;
	vec2 sum = vec2(0.0);
	for (int i = 0; i < POISSON_SAMPLES; i++)
		sum += varianceTest(receiver, textureLod(nq_Shadow0Tex, uv + poissonDisc[i]*filterRadius, 0.0));
	return sum/float(POISSON_SAMPLES);
}

#endif

