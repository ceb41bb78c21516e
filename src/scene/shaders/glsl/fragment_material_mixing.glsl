#ifdef NQ_GL_DIFFUSE
#if (defined(NQ_GL_OPACITY_FROM_DIFFUSE) && !defined(NQ_GL_OPACITY)) || defined(NQ_GL_OPACITY_FROM_DIFFUSE_FORCE)
	sOpacityColor = sDiffuseColor;
#endif
	sDiffuseColor = mix(nq_MaterialDiffuse, sDiffuseColor, nq_DiffuseTexFactor);
	sAmbientColor = sDiffuseColor;
#else
	sDiffuseColor = nq_MaterialDiffuse;
#endif

#ifdef NQ_GL_AMBIENT
	sAmbientColor = mix(nq_MaterialAmbient, sAmbientColor, nq_AmbientTexFactor);
#else
	sAmbientColor *= nq_MaterialAmbient;
#endif
	sAmbientColor = mix(sAmbientColor, sAmbientColor*nq_LightModelAmbientIntensity, nq_LightModelAmbientIntensity.a);

#ifdef NQ_GL_EMISSIVE
	sEmissiveColor = mix(nq_MaterialEmissive, sEmissiveColor, nq_EmissiveTexFactor);
#else
	sEmissiveColor = nq_MaterialEmissive;
#endif

#ifdef NQ_GL_SPECULAR
	sSpecularColor = mix(nq_MaterialSpecular, sSpecularColor, nq_SpecularTexFactor);
#else
	sSpecularColor = nq_MaterialSpecular;
#endif

	vec3 sSpecularOut = vec3(0.0);

