# Embeds a file's bytes in the program as a C++ array.
#
# ferrolin_embed_file(<target> <input file> <symbol>) adds a generated source to the
# target that defines, in namespace cue::embedded,
#     extern const unsigned char <symbol>[];        // the bytes, then one 0
#     extern const std::size_t <symbol>Size;        // the byte count without the 0
# The source is made again whenever the input changes.
function(ferrolin_embed_file target input symbol)
    get_filename_component(input ${input} ABSOLUTE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
                -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFileScript.cmake
        DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/EmbedFileScript.cmake
        COMMENT "Embedding ${input}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
