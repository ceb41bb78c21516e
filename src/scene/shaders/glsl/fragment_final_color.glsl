	Out_Color.rgb = sAmbientColor.rgb + sDiffuseColor.rgb + sSpecularOut + sEmissiveColor.rgb;

#ifdef NQ_GL_REFLECTION
	float sReflectionAmount = nq_ReflectionTexFactor;
#ifdef NQ_GL_SPECULAR
	if (nq_SpecularTexFactor > 0.0)
		sReflectionAmount *= sSpecularColor.g;
#endif
	Out_Color.rgb = mix(Out_Color.rgb, sReflectionColor.rgb, sReflectionAmount);
#endif

#ifdef NQ_GL_OPACITY
	Out_Color.a = nq_OpacityTexFactor*sOpacityColor.a;
#else
	Out_Color.a = sOpacityColor.a;
#endif
