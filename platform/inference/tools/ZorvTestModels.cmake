# Tiny ONNX models for the tests, generated at build time into
# ${ZORV_TEST_MODEL_DIR} (a build product, never committed).
#
#   zorv_test_model(NAME KIND [generator options...])
#     writes NAME.onnx (gen_test_model.py KIND ...) and its container NAME.data
#     (pack_model.py); the target zorv_test_models builds them all.
#   zorv_test_uses_models(TARGET)
#     makes a test program depend on the models and compile with
#     ZORV_TEST_MODEL_DIR defined as the models' folder.
#   zorv_tests_use_models(PREFIX)
#     the same for every test program zorv_add_tests(PREFIX) made in the
#     current tests folder.
set(ZORV_TEST_MODEL_DIR ${CMAKE_BINARY_DIR}/models CACHE INTERNAL "generated test models")
set(ZORV_MODEL_TOOLS ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "model generator and packer")
set(ZORV_MODEL_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with the onnx package")
add_custom_target(zorv_test_models ALL)

# zorv_generate_model(ONNX DATA KIND [generator options...]): the build
# command that writes the ONNX model and its container (folders created).
function(zorv_generate_model onnx data kind)
  get_filename_component(onnx_dir ${onnx} DIRECTORY)
  get_filename_component(data_dir ${data} DIRECTORY)
  get_filename_component(data_name ${data} NAME)
  add_custom_command(OUTPUT ${onnx} ${data}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${onnx_dir} ${data_dir}
    COMMAND ${ZORV_MODEL_PYTHON} ${ZORV_MODEL_TOOLS}/gen_test_model.py ${kind} ${onnx} ${ARGN}
    COMMAND ${ZORV_MODEL_PYTHON} ${ZORV_MODEL_TOOLS}/pack_model.py ${onnx} ${data}
    DEPENDS ${ZORV_MODEL_TOOLS}/gen_test_model.py ${ZORV_MODEL_TOOLS}/standin_networks.py
            ${ZORV_MODEL_TOOLS}/pack_model.py
    COMMENT "Generating model ${data_name}"
    VERBATIM)
endfunction()

function(zorv_test_model name kind)
  set(onnx ${ZORV_TEST_MODEL_DIR}/${name}.onnx)
  set(data ${ZORV_TEST_MODEL_DIR}/${name}.data)
  zorv_generate_model(${onnx} ${data} ${kind} ${ARGN})
  add_custom_target(zorv_model_${name} DEPENDS ${onnx} ${data})
  add_dependencies(zorv_test_models zorv_model_${name})
endfunction()

function(zorv_test_uses_models target)
  add_dependencies(${target} zorv_test_models)
  target_compile_definitions(${target} PRIVATE ZORV_TEST_MODEL_DIR="${ZORV_TEST_MODEL_DIR}")
endfunction()

function(zorv_tests_use_models prefix)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(f ${files})
    get_filename_component(stem ${f} NAME_WE)
    zorv_test_uses_models(${prefix}_${stem})
  endforeach()
endfunction()
