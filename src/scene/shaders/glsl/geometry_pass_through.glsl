		Geometry_Normal = PREV_SHADER_STAGE(Normal[i]);
		Geometry_EyeVec = PREV_SHADER_STAGE(EyeVec[i]);

#if defined(NQ_VAR_MODEL_POSITION) || defined(NQ_GL_REFLECTION)
		Geometry_ModelPosition = PREV_SHADER_STAGE(ModelPosition[i]);
#endif

#ifdef NQ_GL_LIGHTING
#ifdef NQ_GL_LIGHT0
		Geometry_Light0Dir = PREV_SHADER_STAGE(Light0Dir[i]);
#ifdef NQ_GL_LIGHT0_PROJ
		Geometry_Light0ProjCoords = PREV_SHADER_STAGE(Light0ProjCoords[i]);
#endif
#ifdef NQ_GL_SHADOW0
		Geometry_Shadow0UV = PREV_SHADER_STAGE(Shadow0UV[i]);
#endif
#endif
#ifdef NQ_GL_LIGHT1
		Geometry_Light1Dir = PREV_SHADER_STAGE(Light1Dir[i]);
#ifdef NQ_GL_LIGHT1_PROJ
		Geometry_Light1ProjCoords = PREV_SHADER_STAGE(Light1ProjCoords[i]);
#endif
#endif
#ifdef NQ_GL_LIGHT2
		Geometry_Light2Dir = PREV_SHADER_STAGE(Light2Dir[i]);
#ifdef NQ_GL_LIGHT2_PROJ
		Geometry_Light2ProjCoords = PREV_SHADER_STAGE(Light2ProjCoords[i]);
#endif
#endif
#endif
