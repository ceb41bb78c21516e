#pragma import_defines (NQ_GL_LIGHTING)
#pragma import_defines (NQ_GL_LIGHT0, NQ_GL_LIGHT0_PROJ, NQ_GL_SHADOW0)
#pragma import_defines (NQ_GL_LIGHT1, NQ_GL_LIGHT1_PROJ, NQ_GL_LIGHT2, NQ_GL_LIGHT2_PROJ)

in vec3 PREV_SHADER_STAGE(Normal[VERTICES_OUT]);
out vec3 Geometry_Normal;
in vec4 PREV_SHADER_STAGE(EyeVec[VERTICES_OUT]);
out vec4 Geometry_EyeVec;

#if defined(NQ_VAR_MODEL_POSITION) || defined(NQ_GL_REFLECTION)
in vec4 PREV_SHADER_STAGE(ModelPosition[VERTICES_OUT]);
out vec4 Geometry_ModelPosition;
#endif

#ifdef NQ_GL_LIGHTING
#ifdef NQ_GL_LIGHT0
in vec4 PREV_SHADER_STAGE(Light0Dir[VERTICES_OUT]);
out vec4 Geometry_Light0Dir;
#ifdef NQ_GL_LIGHT0_PROJ
in vec4 PREV_SHADER_STAGE(Light0ProjCoords[VERTICES_OUT]);
out vec4 Geometry_Light0ProjCoords;
#endif
#ifdef NQ_GL_SHADOW0
in vec4 PREV_SHADER_STAGE(Shadow0UV[VERTICES_OUT]);
out vec4 Geometry_Shadow0UV;
#endif
#endif
#ifdef NQ_GL_LIGHT1
in vec4 PREV_SHADER_STAGE(Light1Dir[VERTICES_OUT]);
out vec4 Geometry_Light1Dir;
#ifdef NQ_GL_LIGHT1_PROJ
in vec4 PREV_SHADER_STAGE(Light1ProjCoords[VERTICES_OUT]);
out vec4 Geometry_Light1ProjCoords;
#endif
#endif
#ifdef NQ_GL_LIGHT2
in vec4 PREV_SHADER_STAGE(Light2Dir[VERTICES_OUT]);
out vec4 Geometry_Light2Dir;
#ifdef NQ_GL_LIGHT2_PROJ
in vec4 PREV_SHADER_STAGE(Light2ProjCoords[VERTICES_OUT]);
out vec4 Geometry_Light2ProjCoords;
#endif
#endif
#endif

