# Reads the built LV2 bundle's metadata the way an LV2 host does, with lilv's lv2info, and validates it
# against the LV2 specifications with lv2_validate.
#   cmake -DLV2_DIR=<folder holding Skelland.lv2> -DVERSION=<project version> -P Lv2MetadataTest.cmake
get_filename_component(LV2_DIR "${LV2_DIR}" ABSOLUTE)
set(ENV{LV2_PATH} "${LV2_DIR}")
execute_process(COMMAND lv2info urn:brantock:skelland RESULT_VARIABLE result OUTPUT_VARIABLE info ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${result}): ${err}")
endif()

foreach(expected
        "^urn:brantock:skelland\n"
        "Name: +Skelland\n"
        "Author: +Brantock\n"
        "Symbol: +audio_in_1\n" "Symbol: +audio_in_2\n" "Symbol: +audio_out_1\n" "Symbol: +audio_out_2\n"
        "http://lv2plug.in/ns/ext/state#interface")
    if(NOT info MATCHES "${expected}")
        message(FATAL_ERROR "lv2info output lacks '${expected}':\n${info}")
    endif()
endforeach()

# The six parameters, with their 0..1 ranges and defaults.
file(READ "${LV2_DIR}/Skelland.lv2/dsp.ttl" ttl)
foreach(parameter "distance;Distance;0.310714" "temperature;Temperature;0.625" "humidity;Humidity;0.7"
                  "distanceAtt;Distance Att;0" "dryWet;Dry/Wet;1" "gain;Gain;0.562335")
    list(GET parameter 0 symbol)
    list(GET parameter 1 label)
    list(GET parameter 2 default)
    if(NOT ttl MATCHES "plug:${symbol}\n\ta lv2:Parameter ;\n\trdfs:label \"${label}\" ;\n\trdfs:range atom:Float ;\n\tlv2:default ${default} ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1 \\.")
        message(FATAL_ERROR "dsp.ttl does not describe ${symbol} as expected")
    endif()
endforeach()
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT ttl MATCHES "doap:revision \"${version_pattern}\"")
    message(FATAL_ERROR "dsp.ttl lacks the version ${VERSION}")
endif()
# No blank preset, and no empty address written as <> (which names the .ttl file itself).
file(READ "${LV2_DIR}/Skelland.lv2/manifest.ttl" manifest)
if(manifest MATCHES "pset:Preset")
    message(FATAL_ERROR "manifest.ttl lists a preset, but the plug-in has no programs:\n${manifest}")
endif()
if(ttl MATCHES "foaf:(homepage|mbox) <>")
    message(FATAL_ERROR "dsp.ttl gives an empty address as <>")
endif()
if(info MATCHES "(Author Email|Author Homepage): +file:")
    message(FATAL_ERROR "lv2info shows a file as the author's address:\n${info}")
endif()

file(GLOB ttl_files "${LV2_DIR}/Skelland.lv2/*.ttl")
execute_process(COMMAND lv2_validate ${ttl_files} RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0 OR NOT report MATCHES "Found 0 errors")
    message(FATAL_ERROR "lv2_validate (${result}):\n${report}")
endif()
message(STATUS "LV2 metadata checks passed")
