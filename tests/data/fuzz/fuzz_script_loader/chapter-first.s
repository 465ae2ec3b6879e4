chapter main {
	<pre s>[l]x</PRE>
}
