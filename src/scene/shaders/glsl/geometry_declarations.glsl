#pragma import_defines (NQ_GL_LIGHTING)
#pragma import_defines (NQ_GL_LIGHT0, NQ_GL_LIGHT0_PROJ, NQ_GL_SHADOW0)
#pragma import_defines (NQ_GL_LIGHT1, NQ_GL_LIGHT1_PROJ, NQ_GL_LIGHT2, NQ_GL_LIGHT2_PROJ)

in vec3 PREV_SHADER_STAGE(Normal[VERTICES_OUT]);
out vec3 Geometry_Normal;
in vec4 PREV_SHADER_STAGE(EyeVec[VERTICES_OUT]);
out vec4 Geometry_EyeVec;

#if __VERSION__ >= 150
flat in vec4 PREV_SHADER_STAGE(MaterialDiffuse[VERTICES_OUT]);
flat out vec4 Geometry_MaterialDiffuse;
flat in vec4 PREV_SHADER_STAGE(MaterialAmbient[VERTICES_OUT]);
flat out vec4 Geometry_MaterialAmbient;
flat in vec4 PREV_SHADER_STAGE(LightModelAmbientIntensity[VERTICES_OUT]);
flat out vec4 Geometry_LightModelAmbientIntensity;
flat in vec4 PREV_SHADER_STAGE(MaterialEmissive[VERTICES_OUT]);
flat out vec4 Geometry_MaterialEmissive;
flat in vec4 PREV_SHADER_STAGE(MaterialSpecular[VERTICES_OUT]);
flat out vec4 Geometry_MaterialSpecular;
flat in float PREV_SHADER_STAGE(MaterialShininess[VERTICES_OUT]);
flat out float Geometry_MaterialShininess;
#endif

#if defined(NQ_VAR_MODEL_POSITION) || defined(NQ_GL_REFLECTION)
in vec4 PREV_SHADER_STAGE(ModelPosition[VERTICES_OUT]);
out vec4 Geometry_ModelPosition;
#endif

#ifdef NQ_GL_LIGHTING
#ifdef NQ_GL_LIGHT0
in vec4 PREV_SHADER_STAGE(Light0Dir[VERTICES_OUT]);
out vec4 Geometry_Light0Dir;
#if __VERSION__ >= 150
flat in vec4 PREV_SHADER_STAGE(Light0Diffuse[VERTICES_OUT]);
flat out vec4 Geometry_Light0Diffuse;
flat in vec4 PREV_SHADER_STAGE(Light0Ambient[VERTICES_OUT]);
flat out vec4 Geometry_Light0Ambient;
flat in vec4 PREV_SHADER_STAGE(Light0Specular[VERTICES_OUT]);
flat out vec4 Geometry_Light0Specular;
#endif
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
#if __VERSION__ >= 150
flat in vec4 PREV_SHADER_STAGE(Light1Diffuse[VERTICES_OUT]);
flat out vec4 Geometry_Light1Diffuse;
flat in vec4 PREV_SHADER_STAGE(Light1Ambient[VERTICES_OUT]);
flat out vec4 Geometry_Light1Ambient;
flat in vec4 PREV_SHADER_STAGE(Light1Specular[VERTICES_OUT]);
flat out vec4 Geometry_Light1Specular;
#endif
#ifdef NQ_GL_LIGHT1_PROJ
in vec4 PREV_SHADER_STAGE(Light1ProjCoords[VERTICES_OUT]);
out vec4 Geometry_Light1ProjCoords;
#endif
#endif
#ifdef NQ_GL_LIGHT2
in vec4 PREV_SHADER_STAGE(Light2Dir[VERTICES_OUT]);
out vec4 Geometry_Light2Dir;
#if __VERSION__ >= 150
flat in vec4 PREV_SHADER_STAGE(Light2Diffuse[VERTICES_OUT]);
flat out vec4 Geometry_Light2Diffuse;
flat in vec4 PREV_SHADER_STAGE(Light2Ambient[VERTICES_OUT]);
flat out vec4 Geometry_Light2Ambient;
flat in vec4 PREV_SHADER_STAGE(Light2Specular[VERTICES_OUT]);
flat out vec4 Geometry_Light2Specular;
#endif
#ifdef NQ_GL_LIGHT2_PROJ
in vec4 PREV_SHADER_STAGE(Light2ProjCoords[VERTICES_OUT]);
out vec4 Geometry_Light2ProjCoords;
#endif
#endif
#endif

