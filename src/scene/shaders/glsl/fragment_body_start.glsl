	vec3 sNormalN = normalize(PREV_SHADER_STAGE(Normal));
	vec3 sEyeVecN = normalize(PREV_SHADER_STAGE(EyeVec).xyz);

#ifdef NQ_GL_NORMALMAP
	vec4 sNormalMapColor = vec4(0.0);
#endif
#if defined(NQ_GL_DIFFUSE) || defined(NQ_GL_AMBIENT)
	vec4 sAmbientColor = vec4(0.0);
#else
	vec4 sAmbientColor = vec4(1.0);
#endif
	vec4 sDiffuseColor = vec4(0.0);
#ifdef NQ_GL_OPACITY
	vec4 sOpacityColor = vec4(0.0);
#else
	vec4 sOpacityColor = vec4(1.0, 1.0, 1.0, nq_MaterialDiffuse.a);
#endif
	vec4 sReflectionColor = vec4(0.0);
	vec4 sEmissiveColor = vec4(0.0);
	vec4 sSpecularColor = vec4(0.0);

