		Geometry_Normal = PREV_SHADER_STAGE(Normal[i]);
		Geometry_EyeVec = PREV_SHADER_STAGE(EyeVec[i]);

#if __VERSION__ >= 150
		Geometry_MaterialDiffuse = PREV_SHADER_STAGE(MaterialDiffuse[i]);
		Geometry_MaterialAmbient = PREV_SHADER_STAGE(MaterialAmbient[i]);
		Geometry_LightModelAmbientIntensity = PREV_SHADER_STAGE(LightModelAmbientIntensity[i]);
		Geometry_MaterialEmissive = PREV_SHADER_STAGE(MaterialEmissive[i]);
		Geometry_MaterialSpecular = PREV_SHADER_STAGE(MaterialSpecular[i]);
		Geometry_MaterialShininess = PREV_SHADER_STAGE(MaterialShininess[i]);
#endif

#if defined(NQ_VAR_MODEL_POSITION) || defined(NQ_GL_REFLECTION)
		Geometry_ModelPosition = PREV_SHADER_STAGE(ModelPosition[i]);
#endif

#ifdef NQ_GL_LIGHTING
#ifdef NQ_GL_LIGHT0
		Geometry_Light0Dir = PREV_SHADER_STAGE(Light0Dir[i]);
#if __VERSION__ >= 150
		Geometry_Light0Diffuse = PREV_SHADER_STAGE(Light0Diffuse[i]);
		Geometry_Light0Ambient = PREV_SHADER_STAGE(Light0Ambient[i]);
		Geometry_Light0Specular = PREV_SHADER_STAGE(Light0Specular[i]);
#endif
#ifdef NQ_GL_LIGHT0_PROJ
		Geometry_Light0ProjCoords = PREV_SHADER_STAGE(Light0ProjCoords[i]);
#endif
#ifdef NQ_GL_SHADOW0
		Geometry_Shadow0UV = PREV_SHADER_STAGE(Shadow0UV[i]);
#endif
#endif
#ifdef NQ_GL_LIGHT1
		Geometry_Light1Dir = PREV_SHADER_STAGE(Light1Dir[i]);
#if __VERSION__ >= 150
		Geometry_Light1Diffuse = PREV_SHADER_STAGE(Light1Diffuse[i]);
		Geometry_Light1Ambient = PREV_SHADER_STAGE(Light1Ambient[i]);
		Geometry_Light1Specular = PREV_SHADER_STAGE(Light1Specular[i]);
#endif
#ifdef NQ_GL_LIGHT1_PROJ
		Geometry_Light1ProjCoords = PREV_SHADER_STAGE(Light1ProjCoords[i]);
#endif
#endif
#ifdef NQ_GL_LIGHT2
		Geometry_Light2Dir = PREV_SHADER_STAGE(Light2Dir[i]);
#if __VERSION__ >= 150
		Geometry_Light2Diffuse = PREV_SHADER_STAGE(Light2Diffuse[i]);
		Geometry_Light2Ambient = PREV_SHADER_STAGE(Light2Ambient[i]);
		Geometry_Light2Specular = PREV_SHADER_STAGE(Light2Specular[i]);
#endif
#ifdef NQ_GL_LIGHT2_PROJ
		Geometry_Light2ProjCoords = PREV_SHADER_STAGE(Light2ProjCoords[i]);
#endif
#endif
#endif
