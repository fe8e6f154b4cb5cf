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

# The six parameters, as control input ports in the plug-in's units, and in no other form.
file(READ "${LV2_DIR}/Skelland.lv2/dsp.ttl" ttl)
foreach(port "9;distance;Distance;984.251831;1;105600;skelland:foot"
             "10;temperature;Temperature;68;-22;122;skelland:fahrenheit"
             "11;humidity;Humidity;70;0;100;units:pc"
             "12;distance_att;Distance Att;0;0;18;units:db"
             "13;dry_wet;Dry/Wet;100;0;100;units:pc"
             "14;gain;Gain;-0.000400543213;-100;20;units:db")
    list(GET port 0 index)
    list(GET port 1 symbol)
    list(GET port 2 name)
    list(GET port 3 default)
    list(GET port 4 minimum)
    list(GET port 5 maximum)
    list(GET port 6 unit)
    string(REPLACE "." "\\." default "${default}")
    if(NOT ttl MATCHES "a lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index ${index} ;\n\t\tlv2:symbol \"${symbol}\" ;\n\t\tlv2:name \"${name}\" ;\n\t\tlv2:default ${default} ;\n\t\tlv2:minimum ${minimum} ;\n\t\tlv2:maximum ${maximum} ;\n\t\tunits:unit ${unit} ;")
        message(FATAL_ERROR "dsp.ttl does not describe the port ${symbol} as expected")
    endif()
endforeach()
if(NOT ttl MATCHES "lv2:symbol \"distance\" ;[^]]*lv2:portProperty pprop:logarithmic")
    message(FATAL_ERROR "dsp.ttl does not make the distance port logarithmic")
endif()
if(ttl MATCHES "lv2:Parameter" OR ttl MATCHES "patch:writable" OR ttl MATCHES "patch:readable")
    message(FATAL_ERROR "dsp.ttl still describes parameters as properties: a host would see them twice")
endif()
if(NOT ttl MATCHES "lv2:minorVersion 1 ;")
    message(FATAL_ERROR "dsp.ttl does not give the minor version 1 (hosts rescan on a new version)")
endif()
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
