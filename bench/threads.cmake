# Thread scaling of the engines beside the machine's own; needs the generated
# table and corpus.
add_dependencies(bench_threads transliteration_data place_names_corpus)
