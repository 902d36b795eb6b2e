# The model folder the program reads, assembled in the build tree:
#   ${CMAKE_BINARY_DIR}/resource/model/fdmodel/model_detect_2.0.tar  (face detector)
#   ${CMAKE_BINARY_DIR}/resource/model/filter/*.data                 (sixteen models)
# No trained networks ship with the sources, so every model file is a small
# stand-in network with hand-set weights and the input size, layout and
# normalisation its runner expects, doing its effect in a plain classical way
# (platform/inference/tools/standin_networks.py; the README's model table).
# Put real models in their place with platform/inference/tools/pack_model.py.
set(ZORV_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resource CACHE INTERNAL "resource folder of the program")
set(ZORV_MODEL_DIR ${ZORV_RESOURCE_DIR}/model CACHE INTERNAL "model folder of the factory")
set(standin_onnx_dir ${CMAKE_BINARY_DIR}/standin_models)
set(standin_model_files "")

# zorv_standin_model(FILE KIND generator options...)
function(zorv_standin_model file kind)
  get_filename_component(stem ${file} NAME_WE)
  set(data ${ZORV_MODEL_DIR}/filter/${file})
  zorv_generate_model(${standin_onnx_dir}/${stem}.onnx ${data} ${kind} ${ARGN})
  set(standin_model_files ${standin_model_files} ${data} PARENT_SCOPE)
endfunction()

# Grey layers the engine lays over the photo by smooth light.
zorv_standin_model(sf.data dodge-burn --shape 1,3,512,512 --layout nchw)
zorv_standin_model(est.data even-tone --shape 1,3,512,512 --layout nchw)
zorv_standin_model(ft.data wrinkle-layer --shape 1,3,384,384 --layout nchw)
zorv_standin_model(sto.data contour-light --shape 1,3,384,384 --layout nchw)
# Images the engine mixes back into the photo.
zorv_standin_model(sp.data spot-remove --shape 1,3,256,256 --layout nchw)
zorv_standin_model(fls.data relight --shape 1,3,512,512 --layout nchw)
zorv_standin_model(sm.data smile --shape 1,3,512,512 --layout nchw)
zorv_standin_model(elid.data eyelid --shape 1,3,192,384 --layout nchw)
zorv_standin_model(tr.data teeth --shape 1,3,512,512 --layout nchw)
zorv_standin_model(bt.data teeth --shape 1,384,384,3 --layout nhwc)
# Masks, colour and the rest.
zorv_standin_model(sk.data skin-mask --shape 1,3,768,512 --layout nchw)
zorv_standin_model(hs.data hair-mask --shape 1,320,320,3)
zorv_standin_model(hcu.data hair-colour --shape 1,384,384,3 --layout nhwc --inputs a_inputs,b_inputs)
zorv_standin_model(ac.data adaptive-lut --input img --shape 1,3,256,256)
zorv_standin_model(sr.data enlarge --shape 1,3,h,w --layout nchw)
zorv_standin_model(ga.data heads --shape 1,3,128,128
  --heads model/gender_output/Sigmoid:Sigmoid:0,0,0:-1 model/age_output/Relu:Relu:0,0,0:30)

add_custom_target(ZorvModels ALL DEPENDS ${standin_model_files})
add_dependencies(ZorvModels ZorvDetectorModel)
