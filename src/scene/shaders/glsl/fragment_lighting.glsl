#ifdef NQ_GL_LIGHTING
	vec3 sDiffuseLight = vec3(0.0);
	// The share of a light that reaches the fragment.
	vec3 sArriving;

#ifdef NQ_GL_LIGHT0
	sArriving = vec3(1.0);
#ifdef NQ_GL_LIGHT0_ATT
	sArriving *= lightAttenuation(nq_Light0Att, PREV_SHADER_STAGE(Light0Dir).xyz);
#endif
#ifdef NQ_GL_LIGHT0_PROJ
	sArriving *= textureProj(nq_Light0ProjTex, PREV_SHADER_STAGE(Light0ProjCoords)).rgb;
#endif
#ifdef NQ_GL_SHADOW0
#if defined(NQ_GL_SHADOW0_PCSS) && !defined(NQ_GL_SHADOW0_VSM)
	vec2 sShadow = softShadow();
#else
	vec2 sShadow = varianceShadow();
#endif
	sArriving *= mix(vec3(1.0), nq_Light0Ambient.rgb*sArriving, (1.0 - sShadow.x)*sShadow.y*nq_Shadow0ReceivesFactor);
#endif
	addLight(PREV_SHADER_STAGE(Light0Dir).xyz, nq_Light0Diffuse.rgb*sArriving, nq_Light0Specular.rgb*sArriving,
	         sNormalN, sEyeVecN, sDiffuseLight, sSpecularOut);
#endif

#ifdef NQ_GL_LIGHT1
	sArriving = vec3(1.0);
#ifdef NQ_GL_LIGHT1_ATT
	sArriving *= lightAttenuation(nq_Light1Att, PREV_SHADER_STAGE(Light1Dir).xyz);
#endif
#ifdef NQ_GL_LIGHT1_PROJ
	sArriving *= textureProj(nq_Light1ProjTex, PREV_SHADER_STAGE(Light1ProjCoords)).rgb;
#endif
	addLight(PREV_SHADER_STAGE(Light1Dir).xyz, nq_Light1Diffuse.rgb*sArriving, nq_Light1Specular.rgb*sArriving,
	         sNormalN, sEyeVecN, sDiffuseLight, sSpecularOut);
#endif

#ifdef NQ_GL_LIGHT2
	sArriving = vec3(1.0);
#ifdef NQ_GL_LIGHT2_ATT
	sArriving *= lightAttenuation(nq_Light2Att, PREV_SHADER_STAGE(Light2Dir).xyz);
#endif
#ifdef NQ_GL_LIGHT2_PROJ
	sArriving *= textureProj(nq_Light2ProjTex, PREV_SHADER_STAGE(Light2ProjCoords)).rgb;
#endif
	addLight(PREV_SHADER_STAGE(Light2Dir).xyz, nq_Light2Diffuse.rgb*sArriving, nq_Light2Specular.rgb*sArriving,
	         sNormalN, sEyeVecN, sDiffuseLight, sSpecularOut);
#endif

	sDiffuseColor.rgb *= sDiffuseLight;
	sSpecularOut *= nq_MaterialSpecular.rgb;
#ifdef NQ_GL_SPECULAR
	if (nq_SpecularTexFactor > 0.0)
		sSpecularOut *= sSpecularColor.r;
#endif
#endif

