	vec4 sVertex = osg_Vertex;
	vec3 sNormal = osg_Normal;

#ifdef NQ_GL_RIG_ANIMATION
	sVertex = vec4(0.0);
	sNormal = vec3(0.0);
	if (nq_BonesPerVertex > 0)
		computeAcummulatedNormalAndPosition(nq_BoneWeight0, sVertex, sNormal);
	if (nq_BonesPerVertex > 2)
		computeAcummulatedNormalAndPosition(nq_BoneWeight1, sVertex, sNormal);
	if (nq_BonesPerVertex > 4)
		computeAcummulatedNormalAndPosition(nq_BoneWeight2, sVertex, sNormal);
	if (nq_BonesPerVertex > 6)
		computeAcummulatedNormalAndPosition(nq_BoneWeight3, sVertex, sNormal);
	// A vertex that no bone moves stays where it is.
	if (sVertex.w == 0.0)
	{
		sVertex = osg_Vertex;
		sNormal = osg_Normal;
	}
#endif

#ifdef NQ_GL_INSTANCING
	mat4 sInstanceMatrix = mat4(texelFetch(nq_InstanceMatrices, 4*gl_InstanceID),
	                            texelFetch(nq_InstanceMatrices, 4*gl_InstanceID + 1),
	                            texelFetch(nq_InstanceMatrices, 4*gl_InstanceID + 2),
	                            texelFetch(nq_InstanceMatrices, 4*gl_InstanceID + 3));
	sVertex = sInstanceMatrix*sVertex;
	sNormal = upperLeft3x3(sInstanceMatrix)*sNormal;
#endif

	vec4 sModelViewPosition = osg_ModelViewMatrix*sVertex;

#ifdef NEED_MODEL_POSITION
#ifdef NQ_GL_SHADOW0_CAMERA
	vec4 sModelPosition = nq_Shadow0ViewMatrixInverse*sModelViewPosition;
#else
	vec4 sModelPosition = osg_ViewMatrixInverse*sModelViewPosition;
#endif
#endif

#if defined(NQ_VAR_MODEL_POSITION) || defined(NQ_GL_REFLECTION)
	Vertex_ModelPosition = sModelPosition;
#endif

#ifdef NQ_GL_LIGHTING
#ifdef NQ_GL_LIGHT0
	Vertex_Light0Dir = directionToLight(nq_Light0Position, nq_Light0Direction, sModelViewPosition);
#ifdef NQ_GL_LIGHT0_PROJ
	Vertex_Light0ProjCoords = nq_Light0TexMatProj*sModelPosition;
#endif
#ifdef NQ_GL_SHADOW0
	Vertex_Shadow0UV = nq_Shadow0TexMatProj*sModelPosition;
#endif
#endif
#ifdef NQ_GL_LIGHT1
	Vertex_Light1Dir = directionToLight(nq_Light1Position, nq_Light1Direction, sModelViewPosition);
#ifdef NQ_GL_LIGHT1_PROJ
	Vertex_Light1ProjCoords = nq_Light1TexMatProj*sModelPosition;
#endif
#endif
#ifdef NQ_GL_LIGHT2
	Vertex_Light2Dir = directionToLight(nq_Light2Position, nq_Light2Direction, sModelViewPosition);
#ifdef NQ_GL_LIGHT2_PROJ
	Vertex_Light2ProjCoords = nq_Light2TexMatProj*sModelPosition;
#endif
#endif
#endif

	Vertex_EyeVec = vec4(-sModelViewPosition.xyz, 1.0);
	Vertex_Normal = osg_NormalMatrix*sNormal;
	gl_Position = osg_ModelViewProjectionMatrix*sVertex;

#if __VERSION__ >= 150
	Vertex_MaterialDiffuse = nq_MaterialDiffuse;
	Vertex_MaterialAmbient = nq_MaterialAmbient;
	Vertex_LightModelAmbientIntensity = nq_LightModelAmbientIntensity;
	Vertex_MaterialEmissive = nq_MaterialEmissive;
	Vertex_MaterialSpecular = nq_MaterialSpecular;
	Vertex_MaterialShininess = nq_MaterialShininess;
#ifdef NQ_GL_LIGHTING
#ifdef NQ_GL_LIGHT0
	Vertex_Light0Diffuse = nq_Light0[0];
	Vertex_Light0Ambient = nq_Light0[1];
	Vertex_Light0Specular = nq_Light0[2];
#endif
#ifdef NQ_GL_LIGHT1
	Vertex_Light1Diffuse = nq_Light1[0];
	Vertex_Light1Ambient = nq_Light1[1];
	Vertex_Light1Specular = nq_Light1[2];
#endif
#ifdef NQ_GL_LIGHT2
	Vertex_Light2Diffuse = nq_Light2[0];
	Vertex_Light2Ambient = nq_Light2[1];
	Vertex_Light2Specular = nq_Light2[2];
#endif
#endif
#endif
