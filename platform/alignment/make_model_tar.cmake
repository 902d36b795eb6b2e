# Writes a tar whose one member "shape_predictor.path" names the shape predictor.
get_filename_component(dir ${OUT} DIRECTORY)
set(stage ${dir}/.stage)
file(MAKE_DIRECTORY ${stage})
file(WRITE ${stage}/shape_predictor.path "${TARGET_PATH}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=gnutar shape_predictor.path
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT}")
endif()
file(REMOVE_RECURSE ${stage})
